/*
 * Assembles the desktop application and runs it. The manifest comes first, since plugins, windows
 * and tray are described by it; then plugins, shared state and handlers are given to the builder,
 * which makes the application. Set-up creates the main window and, when a session bus is found,
 * the tray. The tray is also held in the state that the window handler reads, so its presence
 * decides whether closing the main window hides it or ends the process.
 */
#include "shell/wiring.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "shell/call_engine.h"
#include "shell/commands.h"
#include "shell/desktop_auth.h"
#include "shell/downloads.h"
#include "shell/engine.h"
#include "framework/plugins/deep_link.h"
#include "framework/plugins/logging.h"
#include "framework/plugins/notification.h"
#include "framework/plugins/process.h"
#include "framework/plugins/single_instance.h"
#include "framework/plugins/tray.h"
#include "framework/plugins/updater.h"
#include "manifest/manifest.h"
#include "shell/media_permissions.h"
#include "shell/navigation.h"
#include "shell/screen_capture.h"
#include "shell/shell_events.h"

namespace vorpin {

namespace {

// What the shell keeps beside the framework's own records: the tray lives until the
// process ends, and tells whether hiding the main window leaves a way back.
struct ShellState {
  std::unique_ptr<Tray> tray;
  std::vector<uint8_t> icon;
  std::string tooltip;
};

constexpr size_t kContextStack = 8u << 20;

// The manifest is built on a short-lived thread with a large stack; start-up waits for it.
AppManifest build_manifest_on_big_stack() {
  // Lives on this function's stack; the thread may write to it because it is joined before the
  // function returns.
  struct Job {
    std::optional<AppManifest> manifest;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t thread;
  if (pthread_attr_setstacksize(&attr, kContextStack) != 0 ||
      pthread_create(
          &thread, &attr,
          [](void* p) -> void* {
            static_cast<Job*>(p)->manifest = build_manifest();
            return nullptr;
          },
          &job) != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::exit(101);
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  // Still empty when the thread ended without storing a manifest.
  if (!job.manifest) {
    std::fprintf(stderr, "the application context failed during creation\n");
    std::exit(101);
  }
  return std::move(*job.manifest);
}

WindowSpec main_window_spec(const WindowDefinition& d) {
  WindowSpec spec;
  spec.label = d.label;
  spec.url = d.url;
  spec.title = d.title;
  spec.size = d.size;
  spec.min_size = d.min_size;
  spec.own_pages_only = true;
  // The window's address is read at each request, so the decision follows the page now loaded and
  // not the one the window was created with.
  spec.on_permission = [](Window& w, const PermissionRequest& r) { return request(w.uri(), r.kind); };
  spec.on_navigation = [](Window&, const NavigationRequest& nav) { return allow_navigation(nav); };
  spec.on_new_window = [](Window&, const NewWindowRequest& r) { return handle_new_window(r); };
  return spec;
}

}  // namespace

// Does nothing while there is no main window. Showing and unminimising are separate steps because
// the window may have been hidden on close or minimised by the user.
void show(App& app) {
  Window* main = app.window("main");
  if (!main) return;
  main->show();
  main->unminimize();
  main->focus();
}

void handle_tray_menu(App& app, const std::string& id) {
  if (id == "open") {
    show(app);
  } else if (id == "update") {
    // The window comes up first, so it is already in view when the event is sent.
    show(app);
    emit_shell_event(app, "desktop-check-update", nullptr);
  } else if (id == "quit") {
    app.exit(0);
  }
}

// The second launch's arguments and working directory are not used; it only brings the running
// window forward.
void on_second_instance(App& app, const std::vector<std::string>&, const std::string&) { show(app); }

Result<void> setup_app(App& app, const AppManifest& manifest, ShellState& shell) {
  // Before the first page can start one.
  install_download_policy(app);
  // The first definition must carry the label "main", since show and the close handling look the
  // window up by that name. at(0) throws when the manifest lists no window.
  auto created = app.create_window(main_window_spec(manifest.windows.at(0)));
  if (!created) return fail(created.error());

  if (auto* links = app.plugin<DeepLinkPlugin>()) {
    // A failed registration is printed and start-up goes on.
    if (auto r = links->register_schemes(); !r)
      std::fprintf(stderr, "Could not register Vorpin sign-in links: %s\n", r.error().c_str());
  }

  TraySpec tray;
  tray.id = "vorpin";
  tray.title = manifest.product_name;
  tray.icon_rgba = manifest.default_window_icon;
  tray.tooltip = "Vorpin \u2014 running in the background";
  tray.items = {{"open", "Open Vorpin"}, {"update", "Check for updates"}, {"quit", "Quit Vorpin"}};
  // Holds the application by reference, so it must outlive the tray.
  tray.on_select = [&app](const std::string& id) { handle_tray_menu(app, id); };
  // Without a session bus there is no tray to put the icon in; the shell runs on, and
  // closing the main window then ends it.
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus) {
    auto made = Tray::create(bus, std::move(tray));
    // Unlike a missing bus, a tray that cannot be made on a working bus fails the whole set-up.
    if (!made) return fail(made.error());
    shell.tray = std::move(*made);
  }

  return app.add_plugin(std::make_unique<LoggingPlugin>(LogLevel::warn, manifest.product_name + ".log"));
}

void handle_window_event(App& app, const ShellState& shell, Window& window, const WindowEvent& event) {
  switch (event.kind) {
    case WindowEvent::Kind::destroyed:
      // Both calls go by label and run for each destroyed window, the main one included.
      app.state<Captures>().stop_window(window.label());
      close_engine_window(app, window.label());
      break;
    case WindowEvent::Kind::close_requested:
      // Other windows close in the ordinary way.
      if (window.label() != "main") break;
      // Hidden, the main window can only come back through the tray; without a tray
      // host nothing could show it again or quit, so closing it ends the process.
      if (shell.tray && shell.tray->host_available()) {
        *event.prevent_close = true;
        window.hide();
      } else {
        *event.prevent_close = true;
        // The close is held back and the exit posted to the user-interface loop, so it does not
        // run inside this window's own event handler.
        app.post_ui([&app] { app.exit(0); });
      }
      break;
    default:
      break;
  }
}

void run_with(const RunHooks& hooks) {
  // Shared by the set-up and window-event handlers, each of which keeps a copy of the pointer.
  auto shell = std::make_shared<ShellState>();
  AppBuilder builder;
  builder.plugin(std::make_unique<SingleInstancePlugin>(on_second_instance));
  AppManifest manifest = build_manifest_on_big_stack();
  builder.plugin(std::make_unique<DeepLinkPlugin>(manifest.link_schemes))
      .plugin(std::make_unique<NotificationPlugin>())
      .plugin(std::make_unique<ProcessPlugin>())
      .plugin(std::make_unique<UpdaterPlugin>(manifest.updater));
  builder.manage(std::make_shared<Pending>(hooks.sign_in_wait.value_or(kSignInWait)))
      .manage(std::make_shared<Captures>())
      .manage(std::make_shared<CallEngine>(hooks.media_test_sources));
  auto extra = hooks.invoke;
  // The invoke and window-event handlers capture this pointer by reference and read it when
  // called. It is set after build succeeds and before the loop runs, so neither may be called
  // earlier. Set-up gets its App as an argument instead.
  App* app_ptr = nullptr;
  builder
      .invoke_handler([&app_ptr, extra](const InvocationPtr& inv) {
        // A hook that returns true ends the call here, so it can also replace a shell command of
        // the same name.
        if (extra && extra(*app_ptr, inv)) return true;
        return handle_invoke(*app_ptr, inv);
      })
      .setup([&manifest, shell, after = hooks.on_setup](App& app) -> Result<void> {
        auto r = setup_app(app, manifest, *shell);
        // The hook runs only after a successful set-up, and cannot change its result.
        if (r && after) after(app);
        return r;
      })
      .on_window_event([&app_ptr, shell](Window& w, const WindowEvent& e) { handle_window_event(*app_ptr, *shell, w, e); });

  AppContext context = app_context(manifest);
  if (hooks.files) context.files = hooks.files;
  context.mock_capture_devices = hooks.mock_capture_devices;
  // The machine's own settings are worked out only when the hooks bring none.
  context.engine = hooks.engine ? *hooks.engine : desktop_engine_settings();
  auto app = builder.build(std::move(context));
  if (!app) {
    std::fprintf(stderr, "error while building Vorpin: %s\n", app.error().c_str());
    std::exit(101);
  }
  app_ptr = app->get();
  (*app)->run();
}

void run() { run_with(RunHooks{}); }

}  // namespace vorpin
