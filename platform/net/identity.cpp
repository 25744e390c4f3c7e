#include "platform/net/identity.h"

#include <unistd.h>

#include <fstream>
#include <string>

#include "backend/sha256.h"

namespace sk::net {
namespace {

std::string FirstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  if (in) std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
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
  std::string hex = Sha256::HexOf("skirmish-device-v1\n" + machine + "\n" + std::to_string(getuid()));
  return hex.substr(0, 32);
}

}  // namespace sk::net
