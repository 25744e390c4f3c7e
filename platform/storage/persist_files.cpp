// The desktop: files are lasting once written, so there is nothing to copy or
// wait for.
#include "platform/storage/persist.h"

namespace sk::storage {

PersistentWork::PersistentWork(bool writes) : writes_(writes) {}
PersistentWork::~PersistentWork() = default;
bool PersistentWork::Finish() {
  finished_ = true;
  return true;
}
void NoteChanged() {}
bool CopiesInBackground() { return false; }

}  // namespace sk::storage
