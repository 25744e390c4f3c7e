// A web request that reports when it has completed and how many bytes arrived. It runs on a
// thread of its own; the game polls it (for instance once per frame from a timed routine), so no
// callback ever runs off the main thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace sk::net {

struct WebRequestOptions {
  std::chrono::milliseconds connectTimeout{3000};
  std::chrono::milliseconds readTimeout{5000};
  std::size_t maxBodyBytes = 1 << 20;  // the rest of a larger body is not kept
};

class WebRequest {
 public:
  // Starts an HTTP(S) GET of `url` ("http://host[:port]/path"). A URL that cannot be parsed gives
  // a request that is already done, with 0 bytes and Error() saying why.
  static std::shared_ptr<WebRequest> Get(const std::string& url, WebRequestOptions options = {});
  // A request answered locally, done at once with `body` (e.g. a check that needs no network).
  static std::shared_ptr<WebRequest> Answered(std::string body);

  ~WebRequest();  // does not wait: a request still in flight finishes on its own thread
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  bool IsDone() const;
  std::size_t BytesReceived() const;  // counted as they arrive
  int Status() const;                 // HTTP status; 0 when no answer came
  std::string Error() const;          // empty when an answer came
  std::string Body() const;           // the answer's body (up to maxBodyBytes), once done

  // Blocks until done or until `timeout`; for tools and tests, never for the game's frame.
  bool WaitFor(std::chrono::milliseconds timeout) const;

  struct State;

 private:
  explicit WebRequest(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace sk::net
