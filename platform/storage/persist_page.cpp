// A page: the data folder is an IndexedDB-backed mount
// (platform/web/page_pre.js loads it before the game starts). A copy
// (FS.syncfs) runs on the main thread and takes a few event-loop turns; worker
// threads hand the request over and wait on a condition.
//
// Two rules keep every copy consistent. A copy starts only while no worker is
// doing persistent work, and a worker starts work only while no copy runs: so
// no SQLite transaction of the backend is ever half inside a copy. Writes on
// the main thread (settings) cannot interleave with a copy's reading of the
// files, which happens in one synchronous pass.
#include <emscripten.h>
#include <emscripten/threading.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "platform/storage/persist.h"

namespace sk::storage {
namespace {

struct CopyState {
  std::mutex mutex;
  std::condition_variable changed;
  bool copying = false;
  bool pending = false;    // a copy was asked for while one could not start
  int workers = 0;         // persistent work under way on worker threads
  uint64_t requested = 0;  // every change or wait asks for a copy with a higher number
  uint64_t completed = 0;  // the highest number a finished copy covered
  uint64_t savedUpTo = 0;  // the highest number a successful copy covered
};

CopyState &State() {
  static CopyState s;
  return s;
}

void StartCopyOnMain();

void StartCopyFromWorker() { emscripten_async_run_in_main_runtime_thread(EM_FUNC_SIG_V, &StartCopyOnMain); }

// Main thread only.
void StartCopyOnMain() {
  CopyState &s = State();
  uint64_t upTo;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.copying || s.workers > 0) {
      s.pending = true;  // the copy in flight, or the last worker to finish,
                         // starts it again
      return;
    }
    if (s.requested <= s.completed) return;
    s.copying = true;
    s.pending = false;
    upTo = s.requested;
  }
  // The number travels as a double: exact for any count of copies a page will
  // ever make.
  EM_ASM(
      {
        var upTo = $0;
        FS.syncfs(
            false, function(err) {
              if (err) console.error('skirmish: saving to the browser storage failed: ' + err);
              Module['_sk_storage_copied'](upTo, err ? 1 : 0);
            });
      },
      double(upTo));
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void sk_storage_copied(double upTo, int failed) {
  CopyState &s = State();
  bool again;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.copying = false;
    auto n = static_cast<uint64_t>(upTo);
    if (!failed && n > s.savedUpTo) s.savedUpTo = n;
    if (n > s.completed) s.completed = n;
    again = s.pending || s.requested > s.completed;
    s.changed.notify_all();
  }
  if (again) StartCopyOnMain();
}

PersistentWork::PersistentWork(bool writes) : writes_(writes) {
  CopyState &s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  s.changed.wait(lock, [&] { return !s.copying; });
  ++s.workers;
}

PersistentWork::~PersistentWork() {
  if (!finished_) Finish();
}

bool PersistentWork::Finish() {
  if (finished_) return true;
  finished_ = true;
  CopyState &s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  --s.workers;
  if (!writes_) {
    bool start = s.workers == 0 && s.pending;
    lock.unlock();
    s.changed.notify_all();
    if (start) StartCopyFromWorker();
    return true;
  }
  uint64_t want = ++s.requested;
  lock.unlock();
  s.changed.notify_all();
  StartCopyFromWorker();
  lock.lock();
  s.changed.wait(lock, [&] { return s.completed >= want; });
  return s.savedUpTo >= want;
}

void NoteChanged() {
  CopyState &s = State();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.requested;
  }
  if (emscripten_is_main_runtime_thread())
    StartCopyOnMain();
  else
    StartCopyFromWorker();
}

bool CopiesInBackground() { return true; }

}  // namespace sk::storage

// For the page's own script (leaving the page).
extern "C" EMSCRIPTEN_KEEPALIVE void sk_storage_note_changed() { sk::storage::NoteChanged(); }
