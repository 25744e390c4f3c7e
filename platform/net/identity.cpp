#include "platform/net/identity.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace sk::net {
namespace {

std::string FirstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  if (in) std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

// The first half of the text's SHA-256, in hex; empty if libcrypto cannot make it.
std::string DigestPrefix(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size / 2; ++i) {
    hex.push_back(kDigits[digest[i] >> 4]);
    hex.push_back(kDigits[digest[i] & 15]);
  }
  return hex;
}

}  // namespace

std::string DeviceIdentifier() {
  std::string machine = FirstLine("/etc/machine-id");
  if (machine.empty()) machine = FirstLine("/var/lib/dbus/machine-id");
  if (machine.empty()) {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) machine = std::string("host:") + host;
  }
  // The prefix keeps this digest distinct from any other use of the machine id.
  return DigestPrefix("skirmish-device-v1\n" + machine + "\n" + std::to_string(getuid()));
}

}  // namespace sk::net
