#pragma once
// One running instance per user session: the first launch owns a name on the
// session bus; a later launch hands its arguments and working folder to it and
// exits. Without a session bus every launch runs on its own.
#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/gobject.h"

namespace vorpin {

inline constexpr const char* kSingleInstanceInterface = "org.SingleInstance.DBus";

class SingleInstancePlugin : public Plugin {
 public:
  // Runs on the UI thread of the first instance, after the deep-link plugin (if
  // the application has one) has seen the same arguments.
  using Callback = std::function<void(App&, const std::vector<std::string>& argv, const std::string& cwd)>;

  explicit SingleInstancePlugin(Callback on_second_instance);
  ~SingleInstancePlugin() override;
  SingleInstancePlugin(const SingleInstancePlugin&) = delete;
  SingleInstancePlugin& operator=(const SingleInstancePlugin&) = delete;

  std::string name() const override { return "single-instance"; }
  // Claims the name before anything else of the application is made. In a later
  // launch this does not return: the process ends with status 0 once the running
  // instance has the arguments. Failing to hand them over is an error.
  Result<void> before_display(const AppContext& context) override;
  Result<void> init(App& app) override;

  bool owns_name() const { return owns_name_; }  // false too when there is no bus

 private:
  static void on_method_call(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                             const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                             gpointer self);
  void unexport();
  Result<void> forward_and_exit(const std::string& bus_name, const std::string& path);

  struct Launch {
    std::vector<std::string> argv;
    std::string cwd;
  };
  void handle(const Launch& launch);

  Callback on_second_instance_;
  App* app_ = nullptr;  // the application owns this plugin; set once it exists
  // Launches that arrived while the rest of the application was still being built.
  std::vector<Launch> early_;
  GRef<GDBusConnection> bus_;
  guint registration_ = 0;
  bool owns_name_ = false;
  std::string bus_name_;
};

}  // namespace vorpin
