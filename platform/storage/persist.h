// Making files last. On the desktop a file is lasting once written (the stores
// sync their own writes). In a page the files live in memory and are copied to
// the browser's persistent storage (IndexedDB) in the background; these calls
// say when that copy has to happen, and let worker threads wait for it, so
// nothing is reported done that a closed tab would lose.
#pragma once

namespace sk::storage {

// A piece of work on persistent files on a worker thread (one backend
// operation). No copy runs while any such work is under way, so a copy never
// catches a file half-written. With `writes`, Finish waits until the browser
// holds the files.
class PersistentWork {
 public:
  explicit PersistentWork(bool writes);
  ~PersistentWork();  // finishes, if Finish was not called
  PersistentWork(const PersistentWork &) = delete;
  PersistentWork &operator=(const PersistentWork &) = delete;
  // False when the copy failed (the browser's storage refused it); the files
  // are still in memory and go with the next copy.
  bool Finish();

 private:
  [[maybe_unused]] bool writes_;  // read only where the files are copied (a page)
  bool finished_ = false;
};

// A file changed (a setting written, a database made); copy soon. Never waits.
void NoteChanged();

// True where files need the copy (a page).
bool CopiesInBackground();

}  // namespace sk::storage
