#pragma once
// Host names to their ASCII form: lower-casing, the common Latin, Greek and
// Cyrillic case mappings, ideographic dots, and Punycode "xn--" labels.
// Enough for the hosts the shell meets; not a full UTS #46 table.
#include <optional>
#include <string>
#include <string_view>

namespace vorpin {

// UTF-8 domain in, ASCII domain out; nullopt for invalid UTF-8, code points
// no host may hold, or "xn--" labels that do not decode.
std::optional<std::string> domain_to_ascii(std::string_view domain);

// RFC 3492 over UTF-8 text, without the "xn--" prefix.
std::optional<std::string> punycode_encode(std::string_view utf8);
std::optional<std::string> punycode_decode(std::string_view ascii);

}  // namespace vorpin
