#pragma once
// Host parsing for the URL parser: domains, IPv4 in all its legacy forms,
// bracketed IPv6, and the opaque hosts of non-special schemes.
#include <optional>
#include <string>
#include <string_view>

namespace vorpin {

// Returns the serialised host, or nullopt when the host is invalid.
std::optional<std::string> parse_url_host(std::string_view input, bool special);

}  // namespace vorpin
