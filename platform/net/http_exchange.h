// One blocking HTTP exchange, the one piece of the network that differs between
// the desktop (cpp-httplib over sockets) and the browser (the page's fetch,
// which threads may use synchronously). Internal to platform/net and
// platform/backend: callers run it on their own worker threads, never on the
// game's frame.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sk::net {

struct HttpExchange {
  std::string method = "GET";  // GET or POST
  std::string url;             // http(s)://host[:port]/path?query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;         // POST only
  std::string contentType;  // of the body
  std::chrono::milliseconds connectTimeout{3000};
  std::chrono::milliseconds readTimeout{5000};
  std::chrono::milliseconds writeTimeout{5000};
  bool followRedirects = false;
  // Given: each piece of the answer's body goes here as it arrives, and the
  // answer's body stays empty. Not given: the whole body is in the answer.
  std::function<void(const char *, std::size_t)> onData;
};

struct HttpAnswer {
  bool reached = false;  // an HTTP answer came (of any status)
  int status = 0;
  std::string body;
  std::string error;  // why no answer came
};

HttpAnswer Exchange(const HttpExchange &x);

// Splits "scheme://host[:port]/path?query" into "scheme://host[:port]" and
// "/path?query" ("/" when absent). False for any scheme but http and https, or
// no host.
bool SplitHttpUrl(const std::string &url, std::string *base, std::string *path);

// Whether this build can make a client for `base` ("scheme://host[:port]").
bool UsableHttpBase(const std::string &base);

}  // namespace sk::net
