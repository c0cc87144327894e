#pragma once
// Host names to their ASCII form, as the URL standard's "domain to ASCII" makes it:
// UTS #46 mapping without transitional processing, then Punycode "xn--" labels.
#include <optional>
#include <string>
#include <string_view>

namespace vorpin {

// UTF-8 domain in, ASCII domain out; nullopt for invalid UTF-8 and for domains
// that UTS #46 refuses.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace vorpin
