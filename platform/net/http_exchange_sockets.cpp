// The desktop's exchange: cpp-httplib on a socket of its own.
#include <httplib.h>

#include "platform/net/http_exchange.h"

namespace sk::net {

bool UsableHttpBase(const std::string &base) { return httplib::Client(base).is_valid(); }

HttpAnswer Exchange(const HttpExchange &x) {
  HttpAnswer answer;
  std::string base, path;
  if (!SplitHttpUrl(x.url, &base, &path)) {
    answer.error = "not an http:// or https:// URL: " + x.url;
    return answer;
  }
  httplib::Client client(base);
  if (!client.is_valid()) {
    answer.error = "cannot make a client for " + base;
    return answer;
  }
  client.set_connection_timeout(x.connectTimeout);
  client.set_read_timeout(x.readTimeout);
  client.set_write_timeout(x.writeTimeout);
  client.set_follow_location(x.followRedirects);
  // Headers and body leave in separate writes; without this, Nagle holds the
  // body back until the server's delayed acknowledgement, tens of milliseconds
  // per request.
  client.set_tcp_nodelay(true);
  httplib::Headers headers(x.headers.begin(), x.headers.end());
  httplib::Result res = [&] {
    if (x.method == "POST") return client.Post(path, headers, x.body, x.contentType);
    if (x.onData)
      return client.Get(path, headers, [&](const char *data, std::size_t len) {
        x.onData(data, len);
        return true;
      });
    return client.Get(path, headers);
  }();
  if (!res) {
    answer.error = httplib::to_string(res.error());
    return answer;
  }
  answer.reached = true;
  answer.status = res->status;
  if (x.onData && x.method == "POST") {
    x.onData(res->body.data(), res->body.size());
  } else if (!x.onData) {
    answer.body = std::move(res->body);
  }
  return answer;
}

}  // namespace sk::net
