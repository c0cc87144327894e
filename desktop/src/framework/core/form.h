#pragma once
// application/x-www-form-urlencoded bodies and query strings.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpin {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// Keeps duplicate names in order; "+" is a space, bad escapes stay literal,
// and decoded bytes are returned as they are, valid UTF-8 or not.
FormFields form_decode(std::string_view text);
std::string form_encode(const FormFields& fields);
// Keeps A-Z a-z 0-9 * - . _, turns space into "+", and %XX-escapes the rest.
std::string form_escape(std::string_view text);

}  // namespace vorpin
