/*
 * Answers the shell commands that have a fixed result on this platform. handle_invoke looks the
 * name up in a table, checks the arguments against the contract where one applies, and runs the
 * command's body, which resolves or rejects the invocation. Its return value says whether the name
 * was known, not whether the command succeeded.
 */
#include "commands.h"

#include <array>

#include "framework/core/contract.h"

namespace vorpin {

namespace {

using Body = void (*)(App&, const InvocationPtr&);

struct Command {
  const char* name;
  Body body;
};

// Fixed answers of this platform.
void store_managed_updates(App&, const InvocationPtr& inv) { inv->resolve(false); }
void screen_permission_status(App&, const InvocationPtr& inv) { inv->resolve(true); }
void request_screen_permission(App&, const InvocationPtr& inv) { inv->resolve(true); }
void store_notification(App&, const InvocationPtr& inv) {
  inv->reject("Store notifications are available only in the Windows Store edition");
}
void open_privacy_settings(App&, const InvocationPtr& inv) { inv->reject("Open your device's privacy settings"); }
void mac_notification_permission(App& app, const InvocationPtr& inv) {
  // The rejection is sent from a runtime task, after this function may have returned; the captured
  // copy of the pointer keeps the invocation alive until then.
  app.runtime().spawn([inv](const CancelToken&) { inv->reject("This notification permission is available only on macOS"); });
}
void capture_feedback_screenshot(App& app, const InvocationPtr& inv) {
  app.runtime().spawn([inv](const CancelToken&) { inv->reject("unsupported"); });
}

const std::array kCommands = {
    Command{"store_managed_updates", store_managed_updates},
    Command{"screen_permission_status", screen_permission_status},
    Command{"request_screen_permission", request_screen_permission},
    Command{"store_notification", store_notification},
    Command{"open_privacy_settings", open_privacy_settings},
    Command{"mac_notification_permission", mac_notification_permission},
    Command{"capture_feedback_screenshot", capture_feedback_screenshot},
};

// Names are 12 to 27 characters long: anything else is no command of ours, and only
// names of the same length are compared.
const Command* find(const std::string& name) {
  // The longest name here, capture_feedback_screenshot, has exactly 27 characters. A command with
  // a longer name would never be found unless this bound grows with it.
  if (name.size() < 12 || name.size() > 27) return nullptr;
  for (const Command& c : kCommands) {
    if (std::char_traits<char>::length(c.name) == name.size() && name == c.name) return &c;
  }
  return nullptr;
}

}  // namespace

bool handle_invoke(App& app, const InvocationPtr& inv) {
  const Command* command = find(inv->name());
  if (!command) return false;
  const CommandSpec* spec = Contract::builtin().command(inv->name());
  // Commands without a contract entry, and those that take a raw body, go straight to their body
  // function.
  if (spec && !spec->raw_body) {
    // Every argument is checked before the body runs; the first bad one is named.
    if (auto r = Contract::builtin().check_args(*spec, inv->args()); !r) {
      inv->reject(r.error());
      // True although the call was refused: it has its answer, and false would have the caller
      // treat the name as unknown.
      return true;
    }
  }
  command->body(app, inv);
  return true;
}

}  // namespace vorpin
