/*
 * Cuts an HTTP URL into base and path at the first slash after the scheme.
 */
#include "platform/net/http_exchange.h"

namespace sk::net {

bool SplitHttpUrl(const std::string &url, std::string *base, std::string *path) {
  std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return false;
  std::string s = url.substr(0, scheme);
  if (s != "http" && s != "https") return false;
  std::size_t slash = url.find('/', scheme + 3);
  *base = url.substr(0, slash);
  *path = slash == std::string::npos ? "/" : url.substr(slash);
  return base->size() > scheme + 3;
}

}  // namespace sk::net
