// User text quoted in a message: on one line, harmless to a terminal and
// short, whatever the user typed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pellanor {

// The longest part of a quoted text shown, in bytes (a character that
// starts within it is shown whole).
constexpr std::size_t quoted_text_bytes = 60;

// text in double quotes, for a message: control characters (C0, DEL and
// the C1 range in UTF-8, so also every escape sequence's introducer) are
// shown as blanks, and a text longer than quoted_text_bytes is cut at a
// character boundary and ends in "...".
std::string quoted_for_message(std::string_view text);

}  // namespace pellanor
