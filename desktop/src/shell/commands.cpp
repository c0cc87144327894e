#include "shell/commands.h"

#include <algorithm>
#include <array>
#include <deque>
#include <functional>

#include "framework/plugins/logging.h"
#include "shell/call_engine.h"
#include "shell/call_windows.h"
#include "shell/capture_sources.h"
#include "shell/checkout.h"
#include "shell/clipboard.h"
#include "shell/desktop_auth.h"
#include "shell/navigation.h"
#include "shell/screen_capture.h"
#include "shell/update_report.h"
#include "shell/upload.h"

namespace vorpin {

namespace {

struct Command {
  std::string_view name;
  CommandBody body;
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

const std::array kCommands = {
    Command{"clipboard_image", read_clipboard_image},
    Command{"open_external", open_external},
    Command{"report_update_failure", report_update_failure},
    Command{"store_managed_updates", store_managed_updates},
    Command{"screen_permission_status", screen_permission_status},
    Command{"request_screen_permission", request_screen_permission},
    Command{"store_notification", store_notification},
    Command{"open_privacy_settings", open_privacy_settings},
    Command{"mac_notification_permission", mac_notification_permission},
    Command{"capture_feedback_screenshot", capture_feedback_screenshot},
    Command{"open_call_window", open_call_window},
    Command{"set_call_compact", set_call_compact},
    Command{"browser_sign_in", browser_sign_in},
    Command{"cancel_browser_sign_in", cancel_browser_sign_in},
    Command{"capture_sources", capture_sources},
    Command{"start_capture", start_capture},
    Command{"stop_capture", stop_capture},
    Command{"acknowledge_capture", acknowledge_capture},
    Command{"acknowledge_capture_audio", acknowledge_capture_audio},
    Command{"open_checkout", open_checkout},
    Command{"upload_chunk", upload_chunk, true},
    Command{"media_available", engine_command_body},
    Command{"media_open", engine_command_body},
    Command{"media_create_offer", engine_command_body},
    Command{"media_create_answer", engine_command_body},
    Command{"media_set_local_description", engine_command_body},
    Command{"media_set_remote_description", engine_command_body},
    Command{"media_add_ice_candidate", engine_command_body},
    Command{"media_create_data_channel", engine_command_body},
    Command{"media_send_text", engine_command_body},
    Command{"media_send_binary", engine_command_body},
    Command{"media_close_channel", engine_command_body},
    Command{"media_add_transceiver", engine_command_body},
    Command{"media_set_direction", engine_command_body},
    Command{"media_add_test_track", engine_command_body},
    Command{"media_transceivers", engine_command_body},
    Command{"media_stats", engine_command_body},
    Command{"media_acknowledge_frame", engine_command_body},
    Command{"media_close", engine_command_body},
    Command{"media_devices", engine_command_body},
    Command{"media_open_source", engine_command_body},
    Command{"media_open_screen", engine_command_body},
    Command{"media_close_source", engine_command_body},
    Command{"media_set_source_enabled", engine_command_body},
    Command{"media_acknowledge_source_frame", engine_command_body},
    Command{"media_add_sender", engine_command_body},
    Command{"media_replace_source", engine_command_body},
    Command{"media_set_sender_active", engine_command_body},
    Command{"media_set_track_audio", engine_command_body},
    Command{"media_set_audio_output", engine_command_body},
};

constexpr size_t kShortestName = [] {
  size_t n = kCommands[0].name.size();
  for (const Command& c : kCommands) n = std::min(n, c.name.size());
  return n;
}();
constexpr size_t kLongestName = [] {
  size_t n = 0;
  for (const Command& c : kCommands) n = std::max(n, c.name.size());
  return n;
}();

// A name outside the lengths of ours is no command of ours, and only names of the same
// length are compared.
const Command* find_body(std::string_view name) {
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  for (const Command& c : kCommands) {
    if (c.name.size() == name.size() && name == c.name) return &c;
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

std::optional<ShellCommand> find_command(const Contract& contract, std::string_view name) {
  const Command* command = find_body(name);
  if (!command) return std::nullopt;
  const CommandSpec* spec = contract.command(name);
  if (!spec) return std::nullopt;
  return ShellCommand{spec, command->body, command->own_payload};
}

std::vector<std::string_view> command_bodies() {
  std::vector<std::string_view> names;
  for (const Command& c : kCommands) names.push_back(c.name);
  return names;
}

bool handle_invoke(App& app, const InvocationPtr& inv) {
  auto command = find_command(Contract::builtin(), inv->name());
  if (!command) return false;
  auto step = [&app, inv, command = *command] {
    // Refused before the arguments are looked at, as the framework refuses its operations.
    if (engine_command(command.spec->name))
      if (auto allowed = check_engine_caller(command.spec->name, inv->label()); !allowed)
        return inv->reject(allowed.error());
    if (auto r = command.own_payload ? Result<void>{} : check_payload(*command.spec, *inv); !r)
      return inv->reject(r.error());
    command.body(app, inv);
  };
  if (command->spec->async)
    step();
  else
    sync_line().run(std::move(step));
  return true;
}

}  // namespace vorpin
