#pragma once
// Call windows: one window per signed-in account and meeting, on the meeting page of
// the web client, in a normal or a small frameless always-on-top form.
#include <optional>
#include <string>

#include "framework/app.h"
#include "framework/core/result.h"
#include "framework/window.h"

namespace vorpin {

struct CallDestination {
  std::string project;
  std::string meeting;
  std::string account;
};

struct CallForm {
  Size size;
  Size min_size;
  bool decorations = true;
  bool always_on_top = false;
};

// The destination as sent, or none when project is no safe path segment or meeting or
// account does not read as a UUID. The ids stay as the page wrote them (capitals stay
// capitals): the page finds its window again by the label it made from its own ids.
std::optional<CallDestination> call_destination(const CallDestination& sent);
// Both take a destination checked by call_destination: its values need no escaping.
std::string call_window_label(const CallDestination& d);
std::string call_page_address(const CallDestination& d, bool mic, bool cam, bool compact);
CallForm call_form(bool compact);
// The definition of a new call window, with the main window's permission and navigation rules.
WindowSpec call_window_spec(const CallDestination& d, bool mic, bool cam, bool compact);

// The commands: open_call_window {project, meeting, account, mic, cam, compact?} and
// set_call_compact {compact} for the calling window.
void open_call_window(App& app, const InvocationPtr& inv);
void set_call_compact(App& app, const InvocationPtr& inv);

}  // namespace vorpin
