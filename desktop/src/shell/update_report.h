#pragma once
#include <string>
#include <string_view>

namespace vorpin {

// "restart" for exactly that phase; every other phase is reported as the install.
std::string update_failure_label(std::string_view phase);

// The page's detail as one bounded line: control characters (C0, DEL and C1) dropped,
// then at most the first 1,200 characters kept. Ill-formed UTF-8 becomes U+FFFD first.
std::string clean_update_detail(std::string_view detail);

// The log record's text.
std::string update_failure_message(std::string_view phase, std::string_view detail);

}  // namespace vorpin
