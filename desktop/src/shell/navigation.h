#pragma once
#include <string>
#include <string_view>

#include "framework/core/result.h"
#include "framework/window.h"

namespace vorpin {

enum class NavigationVerdict { allow, open_outside, refuse };

// The rule itself, without side effects: what a top-level move to `uri` becomes.
NavigationVerdict navigation_verdict(const std::string& uri);

// The filter of the main and call windows: private-origin addresses stay, web and
// mail links go to the desktop's programs, everything else is refused.
bool allow_navigation(const NavigationRequest& nav);

// Pages never get new windows; web and mail links open on the desktop instead.
NewWindowAnswer handle_new_window(const NewWindowRequest& request);

// A page's request to open a link on the desktop: the parsed address in its normalised
// form, or the error text for the page ("Invalid link", "This link cannot be opened").
// Stricter than the filter: addresses with a user name or password are refused.
Result<std::string> outside_link(std::string_view text);

// Hands an address to the desktop's default program for its scheme.
bool open_on_desktop(const std::string& uri);

}  // namespace vorpin
