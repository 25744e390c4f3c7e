// The page's exchange: the browser's XMLHttpRequest, synchronous, which the
// page allows on worker threads only (the callers' threads are workers). A
// worker's synchronous request honours a timeout (a window's would not), so a
// server that takes the connection and never answers costs the caller its
// deadline, not the rest of the session; emscripten's own fetch leaves the
// timeout off synchronous requests, hence our own few lines. The browser
// applies its own rules on top: the backend must answer cross-origin requests
// (CORS) unless it serves the page's own origin.
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/net/http_exchange.h"

namespace sk::net {
namespace {

// Fills status (0: no answer) and either the answer's bytes (a buffer the
// caller frees) or, with no answer, why not. Headers come as "name\nvalue\n"
// pairs.
EM_JS(void, sk_xhr, (const char *method, const char *url, const char *headers, const char *body, int bodySize,
                     int timeoutMs, int *status, char **data, int *size, char **why), {
  var fail = function(text) {
    HEAP32[status >> 2] = 0;
    var n = lengthBytesUTF8(text) + 1;
    var p = _malloc(n);
    stringToUTF8(text, p, n);
    HEAP32[why >> 2] = p;
  };
  try {
    var xhr = new XMLHttpRequest();
    xhr.open(UTF8ToString(method), UTF8ToString(url), false);
    xhr.responseType = 'arraybuffer';
    xhr.timeout = timeoutMs;
    var h = UTF8ToString(headers).split('\n');
    for (var i = 0; i + 1 < h.length; i += 2) xhr.setRequestHeader(h[i], h[i + 1]);
    // A copy: the browser must not read the shared heap while the game writes it.
    xhr.send(bodySize > 0 ? HEAPU8.slice(body, body + bodySize) : null);
  } catch (e) {
    fail(e && e.name === 'TimeoutError' ? 'no answer within ' + timeoutMs + ' ms' : String(e && e.message || e));
    return;
  }
  if (!xhr.status) {
    fail('no answer');
    return;
  }
  var bytes = new Uint8Array(xhr.response || new ArrayBuffer(0));
  var p = _malloc(bytes.length + 1);
  HEAPU8.set(bytes, p);
  HEAP32[status >> 2] = xhr.status;
  HEAP32[data >> 2] = p;
  HEAP32[size >> 2] = bytes.length;
});

}  // namespace

bool UsableHttpBase(const std::string &base) {
  std::string b, p;
  return SplitHttpUrl(base + "/", &b, &p);
}

HttpAnswer Exchange(const HttpExchange &x) {
  HttpAnswer answer;
  std::string base, path;
  if (!SplitHttpUrl(x.url, &base, &path)) {
    answer.error = "not an http:// or https:// URL: " + x.url;
    return answer;
  }
  if (x.method != "GET" && x.method != "POST") {
    answer.error = "unsupported method " + x.method;
    return answer;
  }
  std::vector<std::pair<std::string, std::string>> headers = x.headers;
  if (!x.contentType.empty()) headers.emplace_back("Content-Type", x.contentType);
  std::string flat;
  for (const auto &[k, v] : headers) {
    if (k.find('\n') != std::string::npos || v.find('\n') != std::string::npos) {
      answer.error = "a header of the request to " + base + " holds a line break";
      return answer;
    }
    flat += k + "\n" + v + "\n";
  }
  // The whole exchange has one deadline: the browser does not tell connecting from waiting.
  auto total = x.connectTimeout + x.readTimeout + (x.method == "POST" ? x.writeTimeout : std::chrono::milliseconds(0));
  int status = 0, size = 0;
  char *data = nullptr, *why = nullptr;
  const bool post = x.method == "POST";
  sk_xhr(x.method.c_str(), x.url.c_str(), flat.c_str(), post ? x.body.data() : nullptr,
         post ? static_cast<int>(x.body.size()) : 0, static_cast<int>(total.count()), &status, &data, &size, &why);
  // Status 0 is the browser's word for "no answer": unreachable, refused by
  // CORS, or out of time.
  if (status == 0) {
    answer.error = "no answer from " + base + (why ? std::string(" (") + why + ")" : "");
  } else {
    answer.reached = true;
    answer.status = status;
    if (x.onData)
      x.onData(data, static_cast<std::size_t>(size));
    else
      answer.body.assign(data, static_cast<std::size_t>(size));
  }
  std::free(data);
  std::free(why);
  return answer;
}

}  // namespace sk::net
