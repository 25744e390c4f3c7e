#include "platform/net/web_request.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace sk::net {

struct WebRequest::State {
  mutable std::mutex mutex;
  mutable std::condition_variable doneChanged;
  bool done = false;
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

namespace {

// Splits "scheme://host[:port]/path?query" into the client's base and the path.
bool SplitUrl(const std::string& url, std::string* base, std::string* path) {
  std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return false;
  std::string s = url.substr(0, scheme);
  if (s != "http" && s != "https") return false;
  std::size_t slash = url.find('/', scheme + 3);
  *base = url.substr(0, slash);
  *path = slash == std::string::npos ? "/" : url.substr(slash);
  return base->size() > scheme + 3;
}

}  // namespace

std::shared_ptr<WebRequest> WebRequest::Get(const std::string& url, WebRequestOptions options) {
  auto state = std::make_shared<State>();
  std::string base, path;
  if (!SplitUrl(url, &base, &path)) {
    state->Finish(0, "not an http:// or https:// URL: " + url);
    return std::shared_ptr<WebRequest>(new WebRequest(state));
  }
  // The thread owns the state with the request object, so dropping the request early is safe.
  std::thread([state, base, path, options] {
    httplib::Client client(base);
    if (!client.is_valid()) {
      state->Finish(0, "cannot make a client for " + base);
      return;
    }
    client.set_connection_timeout(options.connectTimeout);
    client.set_read_timeout(options.readTimeout);
    client.set_follow_location(true);
    std::string body;
    auto result = client.Get(path, [&](const char* data, std::size_t len) {
      state->bytes += len;
      if (body.size() < options.maxBodyBytes) body.append(data, std::min(len, options.maxBodyBytes - body.size()));
      return true;
    });
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->body = std::move(body);
    }
    if (!result) {
      state->Finish(0, httplib::to_string(result.error()));
    } else {
      state->Finish(result->status, "");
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
  return state_->doneChanged.wait_for(lock, timeout, [&] { return state_->done; });
}

}  // namespace sk::net
