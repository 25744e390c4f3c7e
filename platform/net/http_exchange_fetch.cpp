// The page's exchange: the browser's fetch, synchronous, which the page allows
// on worker threads only (the callers' threads are workers). The browser
// applies its own rules on top: the backend must answer cross-origin requests
// (CORS) unless it serves the page's own origin.
#include <emscripten/fetch.h>

#include <cstring>

#include "platform/net/http_exchange.h"

namespace sk::net {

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
  std::vector<const char *> flat;
  for (const auto &[k, v] : headers) {
    flat.push_back(k.c_str());
    flat.push_back(v.c_str());
  }
  flat.push_back(nullptr);

  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  std::strncpy(attr.requestMethod, x.method.c_str(), sizeof attr.requestMethod - 1);
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY | EMSCRIPTEN_FETCH_SYNCHRONOUS | EMSCRIPTEN_FETCH_REPLACE;
  attr.requestHeaders = flat.data();
  if (x.method == "POST") {
    attr.requestData = x.body.data();
    attr.requestDataSize = x.body.size();
  }
  attr.timeoutMSecs = static_cast<unsigned long>((x.connectTimeout + x.readTimeout + x.writeTimeout).count());
  emscripten_fetch_t *f = emscripten_fetch(&attr, x.url.c_str());
  if (!f) {
    answer.error = "the browser refused the request to " + base;
    return answer;
  }
  // Status 0 is the browser's word for "no answer": unreachable, refused by
  // CORS, or timed out.
  if (f->status == 0) {
    answer.error = "no answer from " + base + (f->statusText[0] ? std::string(" (") + f->statusText + ")" : "");
  } else {
    answer.reached = true;
    answer.status = f->status;
    if (x.onData)
      x.onData(f->data, static_cast<std::size_t>(f->numBytes));
    else
      answer.body.assign(f->data, static_cast<std::size_t>(f->numBytes));
  }
  emscripten_fetch_close(f);
  return answer;
}

}  // namespace sk::net
