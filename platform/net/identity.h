// Who this device is, and which title it plays.
#pragma once

#include <string>

namespace sk::net {

// Stable for one user on one machine, and different for another user of the same machine: a
// SHA-256 of the machine's id (/etc/machine-id, else /var/lib/dbus/machine-id, else the host
// name) and the user id, as 32 hex characters. The machine id itself never leaves the machine.
// In a page: 32 random hex characters from the browser's crypto, new at every call (the caller
// stores the one it uses).
std::string DeviceIdentifier();

// The backend title identifier the client uses when none is configured.
inline constexpr const char* kDefaultTitleId = "SKRM1";

}  // namespace sk::net
