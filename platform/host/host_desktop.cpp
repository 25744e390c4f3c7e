/*
 * Desktop side of the host: frames run in a plain blocking loop, folders come from the user's
 * environment, and calls that matter to a page alone do nothing.
 */
#include <SDL.h>

#include "platform/host/host.h"
#include "platform/storage/data_folder.h"

namespace sk::host {

bool InPage() { return false; }

std::vector<std::string> Arguments(int argc, char** argv) { return std::vector<std::string>(argv + 1, argv + argc); }

void RunFrames(std::function<bool()> frame, std::function<void()> done) {
  while (frame()) {
  }
  done();
}

std::string DataFolder(std::string* error) { return storage::UserDataFolder(error).string(); }

std::string CacheFolder() {
  // A relative XDG_CACHE_HOME is passed over and HOME decides: "/home/a" gives
  // "/home/a/.cache/skirmish".
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x == '/') return std::string(x) + "/skirmish";
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.cache/skirmish";
  return {};
}

void OnHidden(std::function<void(bool)>) {}

void CapPixelRatio(float) {}
bool AskText(const std::string&, const std::string&, const std::function<void(std::string)>&) { return false; }

void Report(const std::string&, const std::string&) {}

}  // namespace sk::host
