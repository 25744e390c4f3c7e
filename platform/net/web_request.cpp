/*
 * Runs a GET on a detached thread while other threads poll for the outcome. Both sides share one
 * State: the worker counts bytes as they arrive, stores the body and then calls Finish, which sets
 * the done flag and wakes waiters. Requests settled without the network go through the same Finish
 * before they are returned.
 */
#include "platform/net/web_request.h"

#include "platform/net/http_exchange.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace sk::net {

struct WebRequest::State {
  mutable std::mutex mutex;
  mutable std::condition_variable doneChanged;
  bool done = false;
  // Atomic because the worker adds to it with each piece while BytesReceived reads it without the
  // mutex.
  std::atomic<std::size_t> bytes{0};
  int status = 0;
  std::string error;
  std::string body;

  void Finish(int s, std::string e) {
    std::lock_guard<std::mutex> lock(mutex);
    status = s;
    error = std::move(e);
    done = true;
    doneChanged.notify_all();
  }
};

std::shared_ptr<WebRequest> WebRequest::Get(const std::string& url, WebRequestOptions options) {
  auto state = std::make_shared<State>();
  std::string base, path;
  if (!SplitHttpUrl(url, &base, &path)) {
    state->Finish(0, "not an http:// or https:// URL: " + url);
    return std::shared_ptr<WebRequest>(new WebRequest(state));
  }
  // The thread owns the state with the request object, so dropping the request early is safe.
  std::thread([state, url, options] {
    HttpExchange x;
    x.url = url;
    x.connectTimeout = options.connectTimeout;
    x.readTimeout = options.readTimeout;
    x.followRedirects = true;
    std::string body;
    x.onData = [&](const char* data, std::size_t len) {
      state->bytes += len;
      // The count above covers the whole body, but only maxBodyBytes are kept: with a limit of 10
      // and 8 held, a 5-byte piece adds 2.
      if (body.size() < options.maxBodyBytes) body.append(data, std::min(len, options.maxBodyBytes - body.size()));
    };
    HttpAnswer answer = Exchange(x);
    {
      // Stored before Finish, so a caller that sees done also finds the body. The block drops the
      // lock first, since Finish takes the same non-recursive mutex.
      std::lock_guard<std::mutex> lock(state->mutex);
      state->body = std::move(body);
    }
    if (!answer.reached) {
      state->Finish(0, answer.error);
    } else {
      state->Finish(answer.status, "");
    }
  }).detach();
  return std::shared_ptr<WebRequest>(new WebRequest(state));
}

std::shared_ptr<WebRequest> WebRequest::Answered(std::string body) {
  auto state = std::make_shared<State>();
  state->bytes = body.size();
  state->body = std::move(body);
  state->Finish(200, "");
  return std::shared_ptr<WebRequest>(new WebRequest(state));
}

WebRequest::~WebRequest() = default;

bool WebRequest::IsDone() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->done;
}
std::size_t WebRequest::BytesReceived() const { return state_->bytes; }
int WebRequest::Status() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->status;
}
std::string WebRequest::Error() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->error;
}
std::string WebRequest::Body() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->done ? state_->body : std::string();
}
bool WebRequest::WaitFor(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  // The predicate covers spurious wakeups and a request that finished before the wait began; on
  // timeout the result is false.
  return state_->doneChanged.wait_for(lock, timeout, [&] { return state_->done; });
}

}  // namespace sk::net
