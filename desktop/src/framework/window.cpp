/*
 * Builds GTK toplevels that each hold one WebKit view, and turns the signals of both into calls on
 * the App and on the callbacks in the window's spec. App::create_window makes a view and starts
 * its load; a page's own window.open arrives through the "create" signal instead. Both paths meet
 * in App::attach, which registers the Window under its label and connects the handlers. The
 * handlers carry a raw Window pointer, so the Window has to live as long as they can fire. The
 * "destroy" handler sets destroyed_, and the operations that return a Result check it before they
 * touch GTK.
 */
#include "framework/window.h"

#include "framework/app.h"
#include "framework/core/label.h"
#include "framework/core/label_script.h"
#include "framework/gobject.h"

namespace vorpin {

namespace {

// Screen capture arrives as a user-media request too, so it is tested before the devices. The pair
// is tested before the single devices: with audio and video both true, testing video first would
// report only the camera. A user-media request that matches none of these falls through to other.
PermissionKind permission_kind(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return PermissionKind::display;
    bool audio = webkit_user_media_permission_is_for_audio_device(media);
    bool video = webkit_user_media_permission_is_for_video_device(media);
    if (audio && video) return PermissionKind::camera_and_microphone;
    if (video) return PermissionKind::camera;
    if (audio) return PermissionKind::microphone;
  }
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::notifications;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::geolocation;
  return PermissionKind::other;
}

// Turns a spec's url into what WebKit loads: an empty one gives the origin's root, "chat/1" gives
// the origin followed by "/chat/1", and "about:blank" comes back unchanged.
// recover_from_failed_load repeats this conversion to recognise the start page, so both must give
// the same text.
std::string absolute_url(const std::string& url) {
  if (url.find("://") != std::string::npos || url.rfind("about:", 0) == 0 || url.rfind("data:", 0) == 0) return url;
  std::string path = url.empty() || url[0] != '/' ? "/" + url : url;
  return std::string(kPrivateOrigin) + path;
}

Window* window_of(gpointer data) { return static_cast<Window*>(data); }

// An empty result means that attach leaves the policy of the view's settings as it is.
std::optional<WebKitHardwareAccelerationPolicy> acceleration_policy(EngineSettings::Acceleration a) {
  switch (a) {
    case EngineSettings::Acceleration::on_demand:
      return WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
    case EngineSettings::Acceleration::always:
      return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    case EngineSettings::Acceleration::never:
      return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    case EngineSettings::Acceleration::engine_default:
      break;
  }
  return std::nullopt;
}

}  // namespace

Window::Window(App& app, WindowSpec spec, GtkWindow* window, WebKitWebView* view)
    : app_(app), spec_(std::move(spec)), window_(window), view_(view) {}

// Dropping a Window does not destroy its widgets; they belong to GTK and go through destroy().
Window::~Window() = default;

// Both refusals come before any widget exists, so a failure leaves nothing to clean up. The label
// check also protects the map: attach assigns to the label's entry without looking, which would
// delete a Window whose signal handlers still point to it.
Result<Window*> App::create_window(WindowSpec spec) {
  if (!valid_label(spec.label)) return fail("invalid window label: " + spec.label);
  if (windows_.count(spec.label)) return fail("a window labelled " + spec.label + " already exists");
  WebKitWebView* view = nullptr;
  // The client's own pages sound alerts and rings that arrive while nobody touches the
  // window (an incoming message, a call); the engine's default would refuse them until a
  // gesture. Other pages keep the default.
  auto policies = GRef<WebKitWebsitePolicies>::adopt(
      spec.own_pages_only ? webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr)
                          : webkit_website_policies_new());
  // An unknown label takes the same branch as an empty one, so the page quietly gets a view in the
  // shared context. A related view takes its context from the other view, which is why none is
  // passed for it.
  if (Window* other = spec.shares_process_with.empty() ? nullptr : window(spec.shares_process_with)) {
    // Its own script list: the other's carries the other's label.
    auto scripts = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", other->web_view(), "user-content-manager",
                                        scripts.get(), "website-policies", policies.get(), nullptr));
  } else {
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "website-policies",
                                        policies.get(), nullptr));
  }
  Window* w = attach(std::move(spec), view);
  // The load starts only after attach, so the label script, the settings and the signal handlers
  // are in place for the first page. The spec has been moved from by now, hence the url is read
  // back from the window.
  webkit_web_view_load_uri(view, absolute_url(w->spec().url).c_str());
  return w;
}

// Expects a valid, unused label and a view that has no parent yet. It loads nothing: create_window
// does that itself, and for a page's new window WebKit does. Adding the view to the container
// takes over its floating reference, so the toplevel owns it and nobody here releases it.
Window* App::attach(WindowSpec spec, WebKitWebView* view) {
  auto* gtk_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(gtk_window, spec.title.c_str());
  gtk_window_set_default_size(gtk_window, spec.size.width, spec.size.height);
  gtk_window_set_resizable(gtk_window, spec.resizable);
  gtk_window_set_decorated(gtk_window, spec.decorations);
  gtk_window_set_keep_above(gtk_window, spec.always_on_top);
  gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(view));

  // Copied because the spec is moved into the Window on the next line, while the label is still
  // needed as map key and for the script.
  const std::string label = spec.label;
  auto owned = std::make_unique<Window>(*this, std::move(spec), gtk_window, view);
  Window* w = owned.get();
  windows_[label] = std::move(owned);
  w->set_min_size(w->spec().min_size);

  // Only pages of the private origin learn the label; it is set before their own scripts run.
  static const char* const kPrivatePages[] = {"vorpin-app://localhost/*", nullptr};
  g_autoptr(WebKitUserScript) label_hook =
      webkit_user_script_new(label_script(label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kPrivatePages, nullptr);
  // The manager belongs to this view alone, whichever path made it, so the script with this label
  // cannot reach another window's page.
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), label_hook);

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Lets window.open work without a user gesture; whether a window really appears is decided by
  // the "create" handler below.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_mock_capture_devices(settings, context_.mock_capture_devices);
  // A page left behind stays alive in the back/forward cache, frozen with its workers and
  // their open IndexedDB connections: a transaction it had begun never ends, and every later
  // write to that store (an outgoing message's save) waits for it. Windows never go back.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  if (auto policy = acceleration_policy(context_.engine.acceleration))
    webkit_settings_set_hardware_acceleration_policy(settings, *policy);
  if (w->spec().own_pages_only && outside_filter_)
    webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(view), outside_filter_);

  // The event carries a pointer to a local variable, so prevent must be set before window_event
  // returns, and the pointer is dead afterwards. TRUE keeps the window; FALSE lets GTK go on to
  // destroy it, which leads to the "destroy" handler.
  g_signal_connect(gtk_window, "delete-event", to_gcallback(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     Window* self = window_of(data);
                     bool prevent = false;
                     self->app_.window_event(*self, WindowEvent{WindowEvent::Kind::close_requested, &prevent});
                     return prevent ? TRUE : FALSE;
                   }),
                   w);
  // GTK may emit "destroy" more than once for a widget, so the flag makes window_destroyed run a
  // single time. It is set before that call, so that operations tried from there fail instead of
  // reaching a dying widget. Nothing touches self after the call.
  g_signal_connect(gtk_window, "destroy", to_gcallback(+[](GtkWidget*, gpointer data) {
                     Window* self = window_of(data);
                     if (self->destroyed_) return;
                     self->destroyed_ = true;
                     self->app_.window_destroyed(self);
                   }),
                   w);
  // FALSE here and in the focus-out handler lets GTK continue with its own focus handling.
  g_signal_connect(gtk_window, "focus-in-event", to_gcallback(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     Window* self = window_of(data);
                     self->app_.window_event(*self, WindowEvent{WindowEvent::Kind::focused});
                     return FALSE;
                   }),
                   w);
  g_signal_connect(gtk_window, "focus-out-event", to_gcallback(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     Window* self = window_of(data);
                     self->app_.window_event(*self, WindowEvent{WindowEvent::Kind::unfocused});
                     return FALSE;
                   }),
                   w);
  // Commit is the moment the new document replaces the old one. The generation goes up before
  // page_started, so code called from there already sees the new number. A load that fails before
  // its commit leaves the number alone, as the old page is still there.
  g_signal_connect(view, "load-changed", to_gcallback(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     Window* self = window_of(data);
                     ++self->generation_;
                     self->app_.page_started(self);
                   }),
                   w);
  // TRUE suppresses WebKit's error page; windows that may show other pages keep it.
  g_signal_connect(view, "load-failed",
                   to_gcallback(+[](WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, gpointer data) -> gboolean {
                     Window* self = window_of(data);
                     if (!self->spec_.own_pages_only) return FALSE;
                     return self->recover_from_failed_load(event, uri ? uri : "", error) ? TRUE : FALSE;
                   }),
                   w);
  // FALSE, given when there is no callback or the answer is unhandled, passes the request on to
  // WebKit's default handling.
  g_signal_connect(view, "permission-request",
                   to_gcallback(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer data) -> gboolean {
                     Window* self = window_of(data);
                     if (!self->spec_.on_permission) return FALSE;
                     PermissionRequest r{permission_kind(request), self->uri()};
                     switch (self->spec_.on_permission(*self, r)) {
                       case PermissionAnswer::allow:
                         webkit_permission_request_allow(request);
                         return TRUE;
                       case PermissionAnswer::deny:
                         webkit_permission_request_deny(request);
                         return TRUE;
                       case PermissionAnswer::unhandled:
                         return FALSE;
                     }
                     return FALSE;
                   }),
                   w);
  // Asks on_navigation about a load, once for the action and once for the response. Without a
  // callback, WebKit decides alone. In the action phase main_frame just keeps its default of true,
  // so it says nothing about the frame there.
  g_signal_connect(view, "decide-policy",
                   to_gcallback(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) -> gboolean {
                     Window* self = window_of(data);
                     NavigationRequest nav;
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                       if (!self->spec_.on_navigation) return FALSE;
                       auto* action = webkit_navigation_policy_decision_get_navigation_action(
                           WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                       nav.phase = NavigationRequest::Phase::action;
                       nav.uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                       nav.user_gesture = webkit_navigation_action_is_user_gesture(action);
                       nav.link_clicked =
                           webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
                     } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
                       if (!self->spec_.on_navigation) return FALSE;
                       auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
                       nav.phase = NavigationRequest::Phase::response;
                       nav.uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
                       nav.main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response);
                     } else {
                       // New-window requests are answered by the "create" signal below.
                       return FALSE;
                     }
                     // The two results run opposite ways: true from the callback means go on,
                     // which for the signal is FALSE, not handled. A refusal has to ignore the
                     // decision explicitly and then return TRUE, so that WebKit does not apply its
                     // default.
                     if (self->spec_.on_navigation(*self, nav)) return FALSE;
                     webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   w);
  g_signal_connect(view, "create",
                   to_gcallback(+[](WebKitWebView* parent, WebKitNavigationAction* action, gpointer data) -> GtkWidget* {
                     Window* self = window_of(data);
                     if (!self->spec_.on_new_window) return nullptr;
                     NewWindowRequest r{webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))};
                     NewWindowAnswer answer = self->spec_.on_new_window(*self, r);
                     // This path bypasses create_window, so the label is checked again here before
                     // attach writes to the map. Returning null refuses the new window, and
                     // window.open gives the page no window.
                     if (!answer || !valid_label(answer->label) || self->app_.window(answer->label)) return nullptr;
                     // A related view shares the opener's process, so window.opener keeps working.
                     // Its own script list: the opener's carries the opener's label.
                     auto scripts = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
                     auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", parent,
                                                               "user-content-manager", scripts.get(), nullptr));
                     WindowSpec spec = std::move(*answer);
                     // The requested address replaces whatever url the callback put in the spec,
                     // so a failed load treats it as this window's start page. No load is started
                     // here, because WebKit loads the address into the returned view itself.
                     spec.url = r.uri;
                     Window* child = self->app_.attach(std::move(spec), view);
                     g_signal_connect(view, "ready-to-show", to_gcallback(+[](WebKitWebView* v, gpointer d) {
                                        Window* c = window_of(d);
                                        // The size the page asked for (window.open's width and
                                        // height); where it goes is the window manager's choice.
                                        GdkRectangle asked{};
                                        webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(v), &asked);
                                        // Both sides must be positive: a request of 400 by 0
                                        // leaves the spec's size in place.
                                        if (asked.width > 0 && asked.height > 0) c->set_size({asked.width, asked.height});
                                        if (c->spec_.visible) c->show();
                                      }),
                                      child);
                     return GTK_WIDGET(view);
                   }),
                   w);

  // The view is shown even in a hidden window, so that a later show() of the toplevel is enough to
  // make the page appear.
  gtk_widget_show(GTK_WIDGET(view));
  if (w->spec().visible) {
    gtk_widget_show(GTK_WIDGET(gtk_window));
    // Presenting also shows a window, so it stays inside the visible check; otherwise a hidden
    // window with focused set would pop up.
    if (w->spec().focused) gtk_window_present(gtk_window);
  }
  return w;
}

// Returns true when WebKit should not show its error page. A failed start page gives false; a load
// that failed before it began leaves the current page alone; one that failed later brings the
// start page back. Loading the start page again after its own failure could repeat without end,
// which the first check rules out.
bool Window::recover_from_failed_load(WebKitLoadEvent event, const std::string& uri, const GError* error) {
  const std::string start = absolute_url(spec_.url);
  // Nothing of ours to go back to: WebKit's page at least says what went wrong.
  if (uri == start) return false;
  if (event == WEBKIT_LOAD_STARTED) {
    // The load never began, so the page that was there is still shown. An outside
    // address (stopped by the rule, or failed on the way) is the page's own move away.
    const bool ours = uri.rfind(std::string(kPrivateOrigin) + "/", 0) == 0;
    // Cancelled loads, and loads ended by a policy decision, are not reported as held: they were
    // stopped or replaced on purpose, for example by on_navigation refusing them.
    const bool interrupted =
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
    if (!ours && !interrupted && spec_.on_navigation) {
      NavigationRequest nav;
      nav.phase = NavigationRequest::Phase::held;
      nav.uri = uri;
      nav.main_frame = true;
      // The answer is ignored, since the load is already over and the callback is only being told
      // about it.
      spec_.on_navigation(*this, nav);
    }
    return true;
  }
  // A page that failed part-way is no page: the window's start page comes back.
  app_.post_ui([&app = app_, label = spec_.label, start] {
    // The window is looked up by label when this runs, instead of capturing this, because it may
    // have been destroyed in the meantime; then nothing is loaded.
    if (Window* w = app.window(label)) webkit_web_view_load_uri(w->view_, start.c_str());
  });
  return true;
}

// WebKit has no address before the first load and returns null, which becomes an empty string.
std::string Window::uri() const {
  const char* u = webkit_web_view_get_uri(view_);
  return u ? u : "";
}

Result<void> Window::show() {
  if (destroyed_) return fail("the window is gone");
  gtk_widget_show(GTK_WIDGET(window_));
  return {};
}

Result<void> Window::hide() {
  if (destroyed_) return fail("the window is gone");
  gtk_widget_hide(GTK_WIDGET(window_));
  return {};
}

Result<void> Window::unminimize() {
  if (destroyed_) return fail("the window is gone");
  gtk_window_deiconify(window_);
  return {};
}

// Presenting also shows a hidden window and restores a minimized one, so callers need not do that
// first.
Result<void> Window::focus() {
  if (destroyed_) return fail("the window is gone");
  gtk_window_present(window_);
  return {};
}

// Goes through "delete-event", so a close_requested handler can still keep the window. Success
// means only that the request was made.
Result<void> Window::close() {
  if (destroyed_) return fail("the window is gone");
  gtk_window_close(window_);
  return {};
}

// Skips "delete-event", so nothing can prevent it. The "destroy" handler, and with it
// window_destroyed, runs inside the GTK call, which is why no member is read after it.
Result<void> Window::destroy() {
  if (destroyed_) return fail("the window is gone");
  gtk_widget_destroy(GTK_WIDGET(window_));
  return {};
}

// GTK accepts only positive sizes, so {0, 600} is refused here. The result says that the size was
// requested; the window manager may still settle on another.
Result<void> Window::set_size(Size s) {
  if (destroyed_) return fail("the window is gone");
  if (s.width <= 0 || s.height <= 0) return fail("invalid window size");
  gtk_window_resize(window_, s.width, s.height);
  return {};
}

Result<void> Window::ask_size_again(Size s) {
  if (auto r = set_size(s); !r) return r;
  // Only where the window manager draws the frame is the toplevel exactly the inner size.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  // Sends the size a second time, straight to the GDK window. With client-side decorations ("csd")
  // that window also contains the title bar and shadow, so giving it the inner size would shrink
  // the content. Before the window is realized there is no GDK window, and the request through GTK
  // has to do.
  if (gdk && !gtk_style_context_has_class(gtk_widget_get_style_context(GTK_WIDGET(window_)), "csd"))
    gdk_window_resize(gdk, s.width, s.height);
  return {};
}

Result<void> Window::set_min_size(std::optional<Size> s) {
  if (destroyed_) return fail("the window is gone");
  GdkGeometry hints{};
  if (s) {
    hints.min_width = s->width;
    hints.min_height = s->height;
  }
  // Without a size the flags are 0, so the zeroed hints count for nothing and an earlier minimum
  // is lifted.
  gtk_window_set_geometry_hints(window_, nullptr, &hints, s ? GDK_HINT_MIN_SIZE : GdkWindowHints(0));
  spec_.min_size = s;
  return {};
}

Result<void> Window::set_always_on_top(bool on) {
  if (destroyed_) return fail("the window is gone");
  gtk_window_set_keep_above(window_, on);
  // Kept in step so that spec() tells the current state, not just the one at creation;
  // set_decorations does the same.
  spec_.always_on_top = on;
  return {};
}

Result<void> Window::set_decorations(bool on) {
  if (destroyed_) return fail("the window is gone");
  gtk_window_set_decorated(window_, on);
  spec_.decorations = on;
  return {};
}

// Hands the move to the window manager as if button 1 were held at the pointer's position. No GDK
// event is at hand to supply position and time, so the pointer is asked for its root coordinates
// and the current time is used.
Result<void> Window::start_dragging() {
  if (destroyed_) return fail("the window is gone");
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail("no pointer to drag with");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
  return {};
}

// This is the widget's own show state, so a minimized window still counts as visible.
bool Window::visible() const { return !destroyed_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }

bool Window::minimized() const {
  if (destroyed_) return false;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  // A window not yet realized has no GDK window and counts as not minimized.
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
}

// A destroyed window reports 0 by 0, the defaults of Size.
Size Window::inner_size() const {
  Size s;
  if (!destroyed_) gtk_window_get_size(window_, &s.width, &s.height);
  return s;
}

// Does nothing, without an error, once the window is destroyed.
void Window::reload() {
  if (!destroyed_) webkit_web_view_reload(view_);
}

}  // namespace vorpin
