#include "shell/call_windows.h"

#include "framework/core/uuid.h"
#include "shell/media_permissions.h"
#include "shell/navigation.h"
#include "shell/workspace_ref.h"

namespace vorpin {

namespace {

const char* flag(bool on) { return on ? "1" : "0"; }

// A window manager re-frames a window whose decorations change and may answer the
// resize sent alongside with the size of the old frame, clamped to the new minimum,
// even after it answered with the asked size. So while the window keeps that form,
// it is looked at a few times and asked again (past GTK, which drops a request for
// the size it asked for last) whenever it is not at the size; a user's resize is
// only overridden within these few tries.
void settle_call_size(App& app, std::string label, CallForm form, int tries_left) {
  app.runtime().post_ui_after(std::chrono::milliseconds(400), [&app, label = std::move(label), form, tries_left]() mutable {
    Window* w = app.window(label);
    if (!w || w->spec().decorations != form.decorations || w->spec().always_on_top != form.always_on_top) return;
    const Size now = w->inner_size();
    if (now.width != form.size.width || now.height != form.size.height) w->ask_size_again(form.size);
    if (tries_left > 1) settle_call_size(app, std::move(label), form, tries_left - 1);
  });
}

Result<void> open_or_raise(App& app, const CallDestination& sent, bool mic, bool cam, bool compact) {
  auto d = call_destination(sent);
  if (!d) return fail("Invalid call destination");
  if (Window* existing = app.window(call_window_label(*d))) {
    // Bringing it forward is a courtesy; the call goes on in it either way.
    (void)existing->show();
    (void)existing->focus();
    return {};
  }
  WindowSpec spec = call_window_spec(*d, mic, cam, compact);
  if (app.context().engine.shared_web_process) spec.shares_process_with = "main";
  if (!app.create_window(std::move(spec))) return fail("Could not open the call window");
  return {};
}

Result<void> change_form(App& app, const std::string& label, bool compact) {
  Window* w = label.rfind("call-", 0) == 0 ? app.window(label) : nullptr;
  if (!w) return fail("Not a call window");
  const CallForm form = call_form(compact);
  if (!w->set_decorations(form.decorations)) return fail("Could not change call frame");
  // Before the size, so a shrinking window is never held up by the old minimum.
  if (!w->set_min_size(form.min_size)) return fail("Could not change minimum call size");
  if (!w->set_always_on_top(form.always_on_top)) return fail("Could not change call window");
  if (!w->set_size(form.size)) return fail("Could not resize call window");
  settle_call_size(app, label, form, 3);
  return {};
}

}  // namespace

std::optional<CallDestination> call_destination(const CallDestination& sent) {
  if (!valid_workspace_ref(sent.project)) return std::nullopt;
  if (!parse_uuid(sent.meeting) || !parse_uuid(sent.account)) return std::nullopt;
  return sent;
}

std::string call_window_label(const CallDestination& d) { return "call-" + d.account + "-" + d.meeting; }

std::string call_page_address(const CallDestination& d, bool mic, bool cam, bool compact) {
  return "p/" + d.project + "/meetings/" + d.meeting + "?join=1&account=" + d.account + "&mic=" + flag(mic) +
         "&cam=" + flag(cam) + "&compact=" + flag(compact);
}

CallForm call_form(bool compact) {
  if (compact) return CallForm{{340, 260}, {300, 220}, false, true};
  return CallForm{{1040, 700}, {800, 600}, true, false};
}

WindowSpec call_window_spec(const CallDestination& d, bool mic, bool cam, bool compact) {
  const CallForm form = call_form(compact);
  WindowSpec spec;
  spec.label = call_window_label(d);
  spec.url = call_page_address(d, mic, cam, compact);
  spec.title = "Vorpin call";
  spec.size = form.size;
  spec.min_size = form.min_size;
  spec.decorations = form.decorations;
  spec.always_on_top = form.always_on_top;
  spec.own_pages_only = true;
  spec.on_permission = [](Window& w, const PermissionRequest& r) { return request(w.uri(), r.kind); };
  spec.on_navigation = [](Window&, const NavigationRequest& nav) { return allow_navigation(nav); };
  // No on_new_window: the framework's default refuses new windows.
  return spec;
}

void open_call_window(App& app, const InvocationPtr& inv) {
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
  const CallDestination d{std::move(*project), std::move(*meeting), std::move(*account)};
  if (auto r = open_or_raise(app, d, *mic, *cam, compact->value_or(false)); !r) return inv->reject(r.error());
  inv->resolve(nullptr);
}

void set_call_compact(App& app, const InvocationPtr& inv) {
  auto compact = inv->bool_arg("compact");
  if (!compact) return inv->reject(compact.error());
  if (auto r = change_form(app, inv->label(), *compact); !r) return inv->reject(r.error());
  inv->resolve(nullptr);
}

}  // namespace vorpin
