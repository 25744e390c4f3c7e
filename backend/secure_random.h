// Bytes from the kernel's CSPRNG. Session tickets and player identifiers come from here so that
// nobody can guess another player's ticket from their own.
#pragma once

#include <string>

namespace sk {

// `count` random bytes as lowercase hex (2 * count characters). Aborts the process if the kernel
// cannot supply randomness: handing out a predictable ticket would be worse than stopping.
std::string RandomHex(std::size_t count);

}  // namespace sk
