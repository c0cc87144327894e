#pragma once
// Top-level windows, each holding one web view of the shared web context, found by label.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/core/result.h"

namespace vorpin {

class App;
class Window;

struct Size {
  int width = 0, height = 0;
};

enum class PermissionKind { camera, microphone, camera_and_microphone, display, notifications, geolocation, other };
struct PermissionRequest {
  PermissionKind kind = PermissionKind::other;
  std::string page_uri;  // the requesting page (main frame) as the web view reports it
};
enum class PermissionAnswer { allow, deny, unhandled };

// WebKit asks twice for a load of a page or a frame: before it starts (action; the
// frame is not known there) and when its response arrives (response; tells the main
// frame's main resource from subframe loads). In a window that shows only its own
// pages, a top-level web load is stopped before its request and reported once more
// (held; always the main frame), whatever the answer to its action phase was.
struct NavigationRequest {
  enum class Phase { action, response, held } phase = Phase::action;
  std::string uri;
  bool main_frame = true;  // meaningful in the response and held phases
  bool user_gesture = false;
  bool link_clicked = false;  // action phase: a link was followed (by a click or a script's click())
};

struct WindowSpec;
struct WindowEvent;
struct NewWindowRequest {
  std::string uri;
};
// Deny, or the definition of the window that takes the new (related) web view, so window.opener works.
using NewWindowAnswer = std::optional<WindowSpec>;

struct WindowSpec {
  std::string label;
  std::string url;  // absolute, or a path on the private origin
  std::string title;
  Size size{800, 600};
  std::optional<Size> min_size;
  bool resizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool visible = true;
  bool focused = true;
  // The window's top level shows only pages of the private origin: web (http, https)
  // loads there never start, and a failed load never leaves WebKit's error page in
  // place of the page.
  bool own_pages_only = false;
  // The label of a window whose web process this window's page shares; none (or a
  // window that does not exist) gives the page a process of its own.
  std::string shares_process_with;
  std::function<PermissionAnswer(Window&, const PermissionRequest&)> on_permission;
  std::function<bool(Window&, const NavigationRequest&)> on_navigation;  // false refuses
  // The window that takes a new window's request gets the page's requested size, if any.
  std::function<NewWindowAnswer(Window&, const NewWindowRequest&)> on_new_window;
  // This window's own events, before the application's hook; not called while quitting.
  std::function<void(Window&, const WindowEvent&)> on_event;
};

struct WindowEvent {
  enum class Kind { close_requested, destroyed, focused, unfocused } kind;
  // For close_requested: set to keep the window.
  bool* prevent_close = nullptr;
};

class Window {
 public:
  Window(App& app, WindowSpec spec, GtkWindow* window, WebKitWebView* view);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return spec_.label; }
  WebKitWebView* web_view() const { return view_; }
  GtkWindow* gtk_window() const { return window_; }
  const WindowSpec& spec() const { return spec_; }
  std::string uri() const;  // current page address
  uint64_t page_generation() const { return generation_; }  // bumped on every new page load

  Result<void> show();
  Result<void> hide();
  Result<void> unminimize();
  Result<void> focus();
  Result<void> close();  // asks to close, as the user would
  Result<void> destroy();
  Result<void> set_size(Size s);
  Result<void> set_min_size(std::optional<Size> s);
  Result<void> set_always_on_top(bool on);
  Result<void> set_decorations(bool on);
  Result<void> start_dragging();
  bool visible() const;
  bool minimized() const;
  Size inner_size() const;
  void reload();

 private:
  friend class App;
  // WebKit's "load-failed" of a window that shows only its own pages; true when it
  // is handled here (no error page).
  bool recover_from_failed_load(WebKitLoadEvent event, const std::string& uri, const GError* error);

  App& app_;
  WindowSpec spec_;
  GtkWindow* window_;     // owned by GTK as a top-level; destroyed through destroy()
  WebKitWebView* view_;   // owned by the window's container
  uint64_t generation_ = 0;
  bool destroyed_ = false;
};

}  // namespace vorpin
