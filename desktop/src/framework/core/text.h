#pragma once
// Small text helpers shared by the parsers: hex digits, percent escapes, UTF-8 repair.
#include <string>
#include <string_view>

namespace vorpin {

// The value of one hexadecimal digit, or -1.
int hex_value(int c);

// Decodes %XX escapes into bytes; an escape that is not two hex digits stays as it is.
// With plus_as_space, "+" becomes a space, as in form bodies.
std::string percent_decode_bytes(std::string_view in, bool plus_as_space = false);

// Keeps valid UTF-8 and turns each maximal ill-formed subpart into U+FFFD, the way
// a browser decodes the same bytes.
std::string lossy_utf8(std::string_view bytes);

}  // namespace vorpin
