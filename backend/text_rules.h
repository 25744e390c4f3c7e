// What texts from players may hold. Both take valid UTF-8 (checked before).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sk::backend::text {

// No spaces, no control or format characters, nothing invisible: every character shows.
bool AllVisible(std::string_view utf8);

// Empty when `name` (composed, see unicode_text.h) may be a display name: `minChars` to
// `maxChars` characters, at least one that draws something, no space at either end, no combining
// mark without a letter before it, and no control, invisible or direction-changing characters, line
// separators, unassigned or private-use characters or stand-ins (U+FFFC, U+FFFD), so that no name
// shows as nothing or as another. Otherwise the reason.
std::string DisplayNameProblem(std::string_view name, std::size_t minChars, std::size_t maxChars);

}  // namespace sk::backend::text
