#include "shell/commands.h"

#include <array>
#include <deque>
#include <functional>

#include "shell/call_windows.h"
#include "shell/clipboard.h"
#include "shell/desktop_auth.h"
#include "framework/core/contract.h"
#include "framework/plugins/logging.h"
#include "shell/navigation.h"
#include "shell/update_report.h"
#include "shell/upload.h"

namespace vorpin {

namespace {

using Body = void (*)(App&, const InvocationPtr&);

enum class Runs { sync, async };

struct Command {
  const char* name;
  Body body;
  Runs runs;
  // The body judges its own payload: a raw-byte command that also takes an empty
  // JSON value in place of no bytes, with errors of its own.
  bool own_payload = false;
};

// Sync bodies run on the UI thread one at a time, in the order the pages sent them.
// One that waits for the desktop without blocking the loop (the clipboard's owner)
// holds the line: the sync commands that arrive meanwhile run after it, in order.
class SyncLine {
 public:
  void run(std::function<void()> step) {
    waiting_.push_back(std::move(step));
    drain();
  }
  // For the running step: the line waits until the returned function is called.
  std::function<void()> hold() {
    held_ = true;
    auto once = std::make_shared<bool>(false);
    return [this, once] {
      if (std::exchange(*once, true)) return;
      held_ = false;
      drain();
    };
  }

 private:
  void drain() {
    if (draining_) return;  // a step released the line while it ran: the loop below goes on
    draining_ = true;
    while (!held_ && !waiting_.empty()) {
      auto step = std::move(waiting_.front());
      waiting_.pop_front();
      step();
    }
    draining_ = false;
  }

  std::deque<std::function<void()>> waiting_;
  bool held_ = false;
  bool draining_ = false;
};

// One line for the process: every window's commands reach the one UI thread.
SyncLine& sync_line() {
  static SyncLine line;
  return line;
}

void open_external(App&, const InvocationPtr& inv) {
  auto url = inv->string_arg("url");
  if (!url) return inv->reject(url.error());
  auto link = outside_link(*url);
  if (!link) return inv->reject(link.error());
  if (!open_on_desktop(*link)) return inv->reject("Could not open link");
  inv->resolve(nullptr);
}

void report_update_failure(App& app, const InvocationPtr& inv) {
  auto phase = inv->string_arg("phase");
  if (!phase) return inv->reject(phase.error());
  auto detail = inv->string_arg("detail");
  if (!detail) return inv->reject(detail.error());
  // A log that cannot be written loses the record; the page is never told.
  if (auto* log = app.plugin<LoggingPlugin>()) log->warn("app_lib", update_failure_message(*phase, *detail));
  inv->resolve(nullptr);
}

void read_clipboard_image(App&, const InvocationPtr& inv) {
  request_clipboard_image([inv, release = sync_line().hold()](Result<std::vector<uint8_t>> png) {
    if (!png)
      inv->reject(png.error());
    else
      inv->resolve_bytes(std::move(*png));
    release();
  });
}

// Fixed answers of this platform.
void store_managed_updates(App&, const InvocationPtr& inv) { inv->resolve(false); }
void screen_permission_status(App&, const InvocationPtr& inv) { inv->resolve(true); }
void request_screen_permission(App&, const InvocationPtr& inv) { inv->resolve(true); }
void store_notification(App&, const InvocationPtr& inv) {
  inv->reject("Store notifications are available only in the Windows Store edition");
}
void open_privacy_settings(App&, const InvocationPtr& inv) { inv->reject("Open your device's privacy settings"); }
void mac_notification_permission(App& app, const InvocationPtr& inv) {
  app.runtime().spawn([inv](const CancelToken&) { inv->reject("This notification permission is available only on macOS"); });
}
void capture_feedback_screenshot(App& app, const InvocationPtr& inv) {
  app.runtime().spawn([inv](const CancelToken&) { inv->reject("unsupported"); });
}

void open_call(App& app, const InvocationPtr& inv) {
  CallDestination d;
  auto project = inv->string_arg("project");
  if (!project) return inv->reject(project.error());
  auto meeting = inv->string_arg("meeting");
  if (!meeting) return inv->reject(meeting.error());
  auto account = inv->string_arg("account");
  if (!account) return inv->reject(account.error());
  auto mic = inv->bool_arg("mic");
  if (!mic) return inv->reject(mic.error());
  auto cam = inv->bool_arg("cam");
  if (!cam) return inv->reject(cam.error());
  auto compact = inv->optional_bool_arg("compact");
  if (!compact) return inv->reject(compact.error());
  d.project = std::move(*project);
  d.meeting = std::move(*meeting);
  d.account = std::move(*account);
  if (auto r = open_call_window(app, d, *mic, *cam, compact->value_or(false)); !r) return inv->reject(r.error());
  inv->resolve(nullptr);
}

void set_call_form(App& app, const InvocationPtr& inv) {
  auto compact = inv->bool_arg("compact");
  if (!compact) return inv->reject(compact.error());
  if (auto r = set_call_compact(app, inv->label(), *compact); !r) return inv->reject(r.error());
  inv->resolve(nullptr);
}

const std::array kCommands = {
    Command{"clipboard_image", read_clipboard_image, Runs::sync},
    Command{"open_external", open_external, Runs::sync},
    Command{"report_update_failure", report_update_failure, Runs::sync},
    Command{"store_managed_updates", store_managed_updates, Runs::sync},
    Command{"screen_permission_status", screen_permission_status, Runs::sync},
    Command{"request_screen_permission", request_screen_permission, Runs::sync},
    Command{"store_notification", store_notification, Runs::sync},
    Command{"open_privacy_settings", open_privacy_settings, Runs::sync},
    Command{"mac_notification_permission", mac_notification_permission, Runs::async},
    Command{"capture_feedback_screenshot", capture_feedback_screenshot, Runs::async},
    Command{"open_call_window", open_call, Runs::sync},
    Command{"set_call_compact", set_call_form, Runs::sync},
    Command{"browser_sign_in", browser_sign_in, Runs::async},
    Command{"cancel_browser_sign_in", cancel_browser_sign_in, Runs::sync},
    Command{"upload_chunk", upload_chunk, Runs::async, true},
};

// Names are 12 to 27 characters long: anything else is no command of ours, and only
// names of the same length are compared.
const Command* find(const std::string& name) {
  if (name.size() < 12 || name.size() > 27) return nullptr;
  for (const Command& c : kCommands) {
    if (std::char_traits<char>::length(c.name) == name.size() && name == c.name) return &c;
  }
  return nullptr;
}

}  // namespace

Result<void> check_payload(const CommandSpec& spec, const Invocation& inv) {
  if (!inv.has_bytes() && !inv.args().is_object())
    return fail("invalid args for command `" + spec.name + "`: the arguments must be a JSON object");
  if (spec.raw_body != inv.has_bytes()) {
    return fail("invalid args for command `" + spec.name + "`: expected " +
                (spec.raw_body ? "raw bytes" : "JSON arguments"));
  }
  // Every argument is checked before the body runs; the first bad one is named.
  return spec.raw_body ? Result<void>{} : Contract::builtin().check_args(spec, inv.args());
}

bool handle_invoke(App& app, const InvocationPtr& inv) {
  const Command* command = find(inv->name());
  if (!command) return false;
  auto step = [&app, inv, command] {
    const CommandSpec* spec = command->own_payload ? nullptr : Contract::builtin().command(inv->name());
    if (spec) {
      if (auto r = check_payload(*spec, *inv); !r) return inv->reject(r.error());
    }
    command->body(app, inv);
  };
  if (command->runs == Runs::sync)
    sync_line().run(std::move(step));
  else
    step();
  return true;
}

}  // namespace vorpin
