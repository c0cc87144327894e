#pragma once
// The application: plugins in registration order, managed state, the command
// handler, setup and window-event hooks, windows, events and the UI loop.
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "framework/channel.h"
#include "framework/core/acl.h"
#include "framework/core/assets.h"
#include "framework/core/embedded.h"
#include "framework/core/engine_settings.h"
#include "framework/core/result.h"
#include "framework/invocation.h"
#include "framework/operations.h"
#include "framework/runtime.h"
#include "framework/window.h"

namespace vorpin {

inline constexpr const char* kPrivateScheme = "vorpin-app";
inline constexpr const char* kIpcScheme = "vorpin-ipc";
inline constexpr const char* kPrivateOrigin = "vorpin-app://localhost";

// Everything the application is built from; read-only once built.
struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-domain, e.g. "com.example.desktop"
  const EmbeddedFiles* files = nullptr;
  std::string content_policy;  // the fixed policy text completed per page
  nlohmann::json plugin_settings = nlohmann::json::object();
  std::string data_dir;  // website data; empty: the XDG data folder + identifier
  bool mock_capture_devices = false;  // tests only: WebKit's synthetic camera and microphone
  // Every window's icon: RGBA pixels, rows from the top; none when empty.
  Size window_icon_size;
  std::vector<uint8_t> window_icon_rgba;
  // Framework operations pages may call; not owned. Without a table (test shells)
  // pages of the private origin may call every operation.
  const CommandPermissionTable* permissions = nullptr;
  EngineSettings engine;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Called in registration order first thing in the build, before the display, the
  // web engine or the application exist: for work that may decide this process goes
  // no further, which should then cost it as little as can be.
  virtual Result<void> before_display(const AppContext& /*context*/) { return {}; }
  // Called in registration order while the application is built.
  virtual Result<void> init(App& app) = 0;
  // Before a restart: the arguments the next start of the program gets (argv[0] first).
  virtual void before_restart(std::vector<std::string>& /*argv*/) {}
};

// How the pages' downloads are saved; without one, the engine's own default.
struct DownloadPolicy {
  // The file a download is written to (an absolute path, made by the policy), or the
  // reason it is not saved, when the download is cancelled at once. `window` is null
  // for a view that is none of the application's windows.
  std::function<Result<std::string>(Window* window, const std::string& suggested_name)> destination;
  // Once a download that had a destination ends: written whole to `path`, or not.
  std::function<void(const std::string& window_label, const std::string& path, bool saved)> finished;
};

using InvokeHandler = std::function<bool(const InvocationPtr&)>;  // false: not a command of ours
using SetupHook = std::function<Result<void>(App&)>;
using WindowEventHook = std::function<void(Window&, const WindowEvent&)>;

class AppBuilder {
 public:
  AppBuilder& plugin(std::unique_ptr<Plugin> p);
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> state) {
    add_state(std::type_index(typeid(T)), std::move(state));
    return *this;
  }
  AppBuilder& invoke_handler(InvokeHandler h);
  AppBuilder& setup(SetupHook h);
  AppBuilder& on_window_event(WindowEventHook h);
  // Runs every plugin's early step, then initialises GTK, the web context, the
  // schemes and every plugin, in order.
  Result<std::unique_ptr<App>> build(AppContext context);

 private:
  void add_state(std::type_index type, std::shared_ptr<void> state);
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
  InvokeHandler invoke_;
  SetupHook setup_;
  WindowEventHook window_event_;
};

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  template <class T>
  T& state() const {
    return *static_cast<T*>(state_ptr(std::type_index(typeid(T))));
  }
  template <class T>
  T* plugin() const {
    for (auto& p : plugins_)
      if (auto* t = dynamic_cast<T*>(p.get())) return t;
    return nullptr;
  }
  const AppContext& context() const { return context_; }
  // A plugin added once the loop runs (the log starts in setup); initialised at once.
  Result<void> add_plugin(std::unique_ptr<Plugin> p);
  Runtime& runtime() { return *runtime_; }
  void post_ui(std::function<void()> fn) { runtime_->post_ui(std::move(fn)); }

  // Windows, by label. A second window with a label in use is refused.
  Result<Window*> create_window(WindowSpec spec);
  Window* window(const std::string& label) const;
  std::vector<Window*> windows() const;

  // Events reach only pages of the private origin that registered a listener for
  // them in their current page load. Failures are not reported.
  void emit_to(const std::string& label, const std::string& event, const Json& payload);
  void emit_all(const std::string& event, const Json& payload);

  [[noreturn]] void run();
  // Orderly exit: windows close, the loop ends, the process exits with `code`.
  void exit(int code);
  bool exiting() const { return exiting_; }  // from exit() on
  void restart();  // replaces the process image with a fresh start of the same program

  // A window's web view for a request of one of our schemes.
  Window* window_for_view(WebKitWebView* view) const;

  // Applies to downloads that start from now on.
  void set_download_policy(DownloadPolicy policy) { download_policy_ = std::move(policy); }

 private:
  friend class AppBuilder;
  friend class Window;
  App() = default;
  void* state_ptr(std::type_index type) const;
  Result<void> init_web_context();
  void handle_ipc(WebKitURISchemeRequest* request);
  void handle_asset(WebKitURISchemeRequest* request);
  void handle_channel_poll(WebKitURISchemeRequest* request, Window* window, const std::string& id);
  std::shared_ptr<Channel> channel_for(Window* window, const std::string& id, bool create);
  void page_started(Window* window);  // a new page load in a window: its channels end
  void window_destroyed(Window* window);
  void window_event(Window& window, const WindowEvent& event);  // the window's own hook, then the application's
  void emit(Window* window, const std::string& event, const std::string& payload_json);
  void download_started(WebKitDownload* download);
  Window* attach(WindowSpec spec, WebKitWebView* view);

  AppContext context_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
  InvokeHandler invoke_;
  SetupHook setup_;
  WindowEventHook window_event_;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<Assets> assets_;
  WebKitWebContext* web_context_ = nullptr;  // lives as long as the process
  // Stops top-level web loads of windows that show only our pages; null when it could
  // not be made (their response phase still keeps them, after the request).
  WebKitUserContentFilter* outside_filter_ = nullptr;  // lives as long as the process
  std::map<std::string, std::unique_ptr<Window>> windows_;
  // Channels per window and page load: key is the window pointer's page generation.
  struct PageChannels {
    uint64_t generation = 0;
    std::map<std::string, std::shared_ptr<Channel>> channels;
  };
  std::map<const Window*, PageChannels> channels_;
  std::shared_ptr<OperationState> operations_ = std::make_shared<OperationState>();
  DownloadPolicy download_policy_;
  int exit_code_ = 0;
  bool exiting_ = false;
};

}  // namespace vorpin
