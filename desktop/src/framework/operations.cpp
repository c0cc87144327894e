/*
 * Answers the page calls whose names stand in a fixed table and keeps track of which events a
 * window's current page load listens to. run_operation finds the handler, has the arguments
 * checked against the contract, and passes everything on in a Call. Quick handlers answer before
 * they return; showing a notification and the updater work continue in runtime tasks that answer
 * later. Those updater tasks share the offered update through OperationState under its mutex: a
 * check stores the offer, and an install works only from what a check has stored.
 */
#include "framework/operations.h"

#include <map>

#include "framework/app.h"
#include "framework/core/contract.h"
#include "framework/plugins/deep_link.h"
#include "framework/plugins/notification.h"
#include "framework/plugins/process.h"
#include "framework/plugins/updater.h"

namespace vorpin {

// EventListeners ------------------------------------------------------------

EventListeners::Page& EventListeners::page(const Window& window) {
  // Indexing creates the record for a window not seen before. The key is the window's address, so
  // a record is only meaningful while that window exists.
  Page& p = pages_[&window];
  // A new page load starts with no registrations: the old page's listeners are gone.
  if (p.generation != window.page_generation()) {
    p.events.clear();
    p.generation = window.page_generation();
  }
  return p;
}

void EventListeners::add(const Window& window, const std::string& event) { page(window).events.insert(event); }

void EventListeners::remove(const Window& window, const std::string& event) { page(window).events.erase(event); }

// Being const, this cannot reset a stale record as page() does, so it compares the generation
// itself. Events added in generation 3 stop counting once the window is at 4, even though the
// record keeps them until the next add or remove.
bool EventListeners::listening(const Window& window, const std::string& event) const {
  auto it = pages_.find(&window);
  return it != pages_.end() && it->second.generation == window.page_generation() && it->second.events.count(event);
}

void EventListeners::forget(const Window& window) { pages_.erase(&window); }

// Operations ----------------------------------------------------------------

namespace {

// The references are good only while the handler runs. Work that outlives it must copy the shared
// pointers `state` and `inv`, as the tasks below do.
struct Call {
  App& app;
  std::shared_ptr<OperationState> state;
  Window& window;
  const InvocationPtr& inv;
};

using Handler = void (*)(Call&);

void answer_result(const InvocationPtr& inv, const Result<void>& r) {
  if (r) {
    inv->resolve(nullptr);
  } else {
    inv->reject(r.error());
  }
}

// at() and get() throw on a missing key or another JSON type, so callers depend on the contract
// check in run_operation having required a string here.
std::string event_arg(const Call& c) { return c.inv->args().at("event").get<std::string>(); }

void app_version(Call& c) { c.inv->resolve(c.app.context().version); }
void app_name(Call& c) { c.inv->resolve(c.app.context().product_name); }

// The page gets null both when no link is current and when the plugin is not loaded.
void deep_link_current(Call& c) {
  auto* links = c.app.plugin<DeepLinkPlugin>();
  auto current = links ? links->current() : std::nullopt;
  c.inv->resolve(current ? Json(*current) : Json(nullptr));
}

void event_listen(Call& c) {
  c.state->listeners.add(c.window, event_arg(c));
  c.inv->resolve(nullptr);
}

void event_unlisten(Call& c) {
  c.state->listeners.remove(c.window, event_arg(c));
  c.inv->resolve(nullptr);
}

// The desktop shows notifications without asking the user first.
void notification_granted(Call& c) { c.inv->resolve(true); }
void notification_request(Call& c) { c.inv->resolve("granted"); }

// Clicks on alerts reach only pages that asked for them in their current load.
void notification_listener(Call& c) {
  auto* notifications = c.app.plugin<NotificationPlugin>();
  // Any other event name is still resolved, but registers nothing.
  if (notifications && event_arg(c) == "actionPerformed")
    notifications->add_listener(c.window.label(), c.window.page_generation());
  c.inv->resolve(nullptr);
}

void notification_notify(Call& c) {
  auto* notifications = c.app.plugin<NotificationPlugin>();
  if (!notifications) return c.inv->reject("Notifications are unavailable: the plugin is not loaded");
  const Json& args = c.inv->args();
  PageNotification n;
  n.title = args.at("title").get<std::string>();
  n.body = args.at("body").get<std::string>();
  // A null id counts as absent. Likewise, an `extra` that is not an object or a `sound` that is
  // not a string is skipped rather than rejected.
  if (auto id = args.find("id"); id != args.end() && !id->is_null()) n.id = id->get<uint32_t>();
  if (auto extra = args.find("extra"); extra != args.end() && extra->is_object()) n.extra = *extra;
  if (auto sound = args.find("sound"); sound != args.end() && sound->is_string())
    n.sound = sound->get<std::string>();
  // The bus call may take seconds when the server hangs.
  c.app.runtime().spawn_blocking([notifications, inv = c.inv, n = std::move(n)](const CancelToken&) {
    auto shown = notifications->show(n);
    if (shown) {
      inv->resolve(nullptr);
    } else {
      inv->reject(shown.error());
    }
  });
}

void process_restart(Call& c) {
  if (auto* process = c.app.plugin<ProcessPlugin>()) {
    process->restart();
  } else {
    c.app.restart();
  }
  // Only reached when the new image could not be started.
  c.inv->reject("The application could not be restarted.");
}

// The only resource a page holds is an offered update, which needs no release here.
void resources_close(Call& c) { c.inv->resolve(nullptr); }

void updater_check(Call& c) {
  auto* updater = c.app.plugin<UpdaterPlugin>();
  if (!updater) return c.inv->reject("Updates are unavailable: the updater is not loaded");
  c.app.runtime().spawn([updater, state = c.state, inv = c.inv](const CancelToken& token) {
    auto found = updater->check(&token);
    // A failed check returns before the stored offer is touched, so an earlier offer stays
    // installable.
    if (!found) return inv->reject(found.error());
    std::lock_guard lock(state->mu);
    // Stored even when empty: a check that finds no update withdraws the previous offer.
    state->offered = *found;
    if (!*found) return inv->resolve(nullptr);
    const UpdateInfo& u = **found;
    inv->resolve(Json{{"version", u.version}, {"notes", u.notes}, {"pub_date", u.pub_date}});
  });
}

void updater_install(Call& c) {
  auto* updater = c.app.plugin<UpdaterPlugin>();
  if (!updater) return c.inv->reject("Updates are unavailable: the updater is not loaded");
  c.app.runtime().spawn([updater, state = c.state, inv = c.inv](const CancelToken& token) {
    std::optional<UpdateInfo> offered;
    {
      std::lock_guard lock(state->mu);
      // Copied out so that the lock is not held during the download, which would block a check
      // running meanwhile. The offer stays stored, so a failed install can be tried again.
      offered = state->offered;
    }
    if (!offered) return inv->reject("No update has been found to install.");
    answer_result(inv, updater->download_and_install(*offered, {}, &token));
  });
}

void webview_zoom(Call& c) {
  const double value = c.inv->args().at("value").get<double>();
  // Both ends are allowed: 0.5 and 2 pass, 2.1 is rejected. The negated form also rejects NaN, for
  // which both comparisons are false.
  if (!(value >= 0.5 && value <= 2.0)) return c.inv->reject(c.inv->arg_error("value", "expected 0.5 to 2"));
  webkit_web_view_set_zoom_level(c.window.web_view(), value);
  c.inv->resolve(nullptr);
}

void window_close(Call& c) { answer_result(c.inv, c.window.close()); }
void window_show(Call& c) { answer_result(c.inv, c.window.show()); }
void window_focus(Call& c) { answer_result(c.inv, c.window.focus()); }
void window_unminimize(Call& c) { answer_result(c.inv, c.window.unminimize()); }
// No launcher service carries a badge on this desktop.
void window_badge(Call& c) { c.inv->resolve(nullptr); }
void window_drag(Call& c) { answer_result(c.inv, c.window.start_dragging()); }

const std::map<std::string, Handler, std::less<>>& handlers() {
  static const std::map<std::string, Handler, std::less<>> table = {
      {"plugin:app|version", app_version},
      {"plugin:app|name", app_name},
      {"plugin:deep-link|get_current", deep_link_current},
      {"plugin:event|listen", event_listen},
      {"plugin:event|unlisten", event_unlisten},
      {"plugin:notification|is_permission_granted", notification_granted},
      {"plugin:notification|request_permission", notification_request},
      {"plugin:notification|notify", notification_notify},
      {"plugin:notification|register_listener", notification_listener},
      {"plugin:process|restart", process_restart},
      {"plugin:resources|close", resources_close},
      {"plugin:updater|check", updater_check},
      {"plugin:updater|download_and_install", updater_install},
      {"plugin:webview|set_zoom", webview_zoom},
      {"plugin:window|close", window_close},
      {"plugin:window|show", window_show},
      {"plugin:window|set_focus", window_focus},
      {"plugin:window|unminimize", window_unminimize},
      {"plugin:window|set_badge_count", window_badge},
      {"plugin:window|start_dragging", window_drag},
  };
  return table;
}

}  // namespace

// False means the name is not in the table and the invocation is left unanswered for the caller to
// deal with. True means it was taken on, though the answer may still come later from a task.
bool run_operation(App& app, const std::shared_ptr<OperationState>& state, Window& window, const InvocationPtr& inv) {
  auto it = handlers().find(inv->name());
  if (it == handlers().end()) return false;
  // Raw bytes leave the JSON arguments at their default empty object, so without this test an
  // operation that needs no arguments would run anyway.
  if (inv->has_bytes()) {
    inv->reject("invalid args for command `" + inv->name() + "`: the arguments must be a JSON object");
    return true;
  }
  const Contract& contract = Contract::builtin();
  if (const CommandSpec* spec = contract.operation(inv->name())) {
    if (auto ok = contract.check_args(*spec, inv->args()); !ok) {
      inv->reject(ok.error());
      return true;
    }
  }
  Call call{app, state, window, inv};
  it->second(call);
  return true;
}

// Read from the dispatch table itself, so the list matches what run_operation accepts; the map's
// order makes it sorted.
std::vector<std::string> operation_names() {
  std::vector<std::string> out;
  for (auto& [name, _] : handlers()) out.push_back(name);
  return out;
}

}  // namespace vorpin
