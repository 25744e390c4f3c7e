// What texts from players may hold. Both take valid UTF-8 (checked before).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sk::backend::text {

// No spaces, no control or format characters, nothing invisible: every character shows.
bool AllVisible(std::string_view utf8);

// Empty when `name` may be a display name: `minChars` to `maxChars` characters, at least one of
// them visible, no control characters (C0, DEL, C1), no invisible or direction-changing format
// characters (zero-width characters, bidirectional marks and overrides, the byte-order mark,
// fillers that show nothing), and no space at either end, so that no name looks like another or
// like nothing. Otherwise the reason.
std::string DisplayNameProblem(std::string_view name, std::size_t minChars, std::size_t maxChars);

}  // namespace sk::backend::text
