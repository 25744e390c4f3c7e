#include "platform/net/identity.h"

#include <openssl/evp.h>
#include <unistd.h>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <fstream>
#include <string>

namespace sk::net {
#ifndef __EMSCRIPTEN__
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
#endif

#ifdef __EMSCRIPTEN__
// A page has no machine of its own to name (emscripten's host name and ids are the same in every
// browser), so every browser profile draws its own: the game stores it with its settings on the
// first start, in the browser's storage, and signs in with that from then on.
std::string DeviceIdentifier() {
  char hex[33] = {};
  MAIN_THREAD_EM_ASM(
      {
        var bytes = new Uint8Array(16);
        crypto.getRandomValues(bytes);
        var text = '';
        for (var i = 0; i < 16; i++) text += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);
        stringToUTF8(text, $0, 33);
      },
      hex);
  return hex;
}
#else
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
#endif

}  // namespace sk::net
