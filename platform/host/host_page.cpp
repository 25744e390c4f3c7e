// The page: emscripten's main loop on the browser's animation frame, the query string, the
// folders that platform/web/page_pre.js mounts on IndexedDB before the game starts.
#include <SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/host/host.h"
#include "platform/storage/persist.h"

namespace sk::host {
namespace {

struct Loop {
  std::function<bool()> frame;
  std::function<void()> done;
};

void Step(void* arg) {
  auto* loop = static_cast<Loop*>(arg);
  if (loop->frame()) return;
  emscripten_cancel_main_loop();
  loop->done();
}

std::function<void(bool)>& HiddenHandler() {
  static std::function<void(bool)> handler;
  return handler;
}

EM_BOOL VisibilityChanged(int, const EmscriptenVisibilityChangeEvent* e, void*) {
  // Whatever is waiting to be saved goes now: a hidden page may be closed without notice.
  if (e->hidden) storage::NoteChanged();
  if (HiddenHandler()) HiddenHandler()(e->hidden != 0);
  return EM_FALSE;
}

std::string Take(char* text) {
  std::string s = text ? text : "";
  std::free(text);
  return s;
}

}  // namespace

bool InPage() { return true; }

std::vector<std::string> Arguments(int, char**) {
  // One option per line (platform/web/page_pre.js turns line breaks inside values into spaces).
  std::string text = Take(reinterpret_cast<char*>(static_cast<std::intptr_t>(EM_ASM_INT({
    return skirmishNewText(skirmishQueryOptions());
  }))));
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

void RunFrames(std::function<bool()> frame, std::function<void()> done) {
  // Lives as long as the page: the frames outlast this call's stack.
  auto* loop = new Loop{std::move(frame), std::move(done)};
  emscripten_set_main_loop_arg(&Step, loop, 0, 1);
}

std::string DataFolder(std::string*) { return "/persist/data"; }
std::string CacheFolder() { return "/persist/cache"; }

void OnHidden(std::function<void(bool)> handler) {
  HiddenHandler() = std::move(handler);
  emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, &VisibilityChanged);
}

std::function<void(std::string)>& PendingAnswer() {
  static std::function<void(std::string)> answer;
  return answer;
}

bool AskText(const std::string& title, const std::string& current, const std::function<void(std::string)>& answer) {
  // The page's own field over the game (platform/web/page_pre.js), not the browser's prompt: a
  // prompt ends the full screen that the same touch asked for.
  PendingAnswer() = answer;
  EM_ASM({ skirmishAskText(UTF8ToString($0), UTF8ToString($1)); }, title.c_str(), current.c_str());
  return true;
}

void CapPixelRatio(float ratio) {
  // SDL sizes the canvas from devicePixelRatio, which platform/web/page_pre.js caps; a resize
  // makes it read the ratio again.
  EM_ASM(
      {
        window.skirmishPixelCap = $0;
        window.dispatchEvent(new Event('resize'));
      },
      double(ratio));
}

void Report(const std::string& key, const std::string& jsonValue) {
  EM_ASM(
      {
        window.skirmish = window.skirmish || {};
        window.skirmish[UTF8ToString($0)] = JSON.parse(UTF8ToString($1));
        if (window.skirmishReport) window.skirmishReport(UTF8ToString($0));
      },
      key.c_str(), jsonValue.c_str());
}

}  // namespace sk::host

// The page's field answers: the text (which this frees), or null when the player cancelled.
extern "C" EMSCRIPTEN_KEEPALIVE void sk_text_answered(char* text) {
  std::function<void(std::string)> answer = std::move(sk::host::PendingAnswer());
  sk::host::PendingAnswer() = nullptr;
  if (!text) return;
  std::string s = text;
  std::free(text);
  if (answer) answer(s);
}
