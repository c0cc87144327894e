#pragma once
// A stand-in StatusNotifierWatcher on a bus connection of its own. It serves on the
// thread-default main context of the thread that starts it, which the test iterates.
// Destroying it closes the connection, so to the bus the watcher has gone.
#include <gio/gio.h>

#include <string>
#include <vector>

#include "framework/gobject.h"

namespace vorpin::testing {

class FakeWatcher {
 public:
  struct Options {
    bool host_property = true;    // without it, the interface has no IsStatusNotifierHostRegistered
    bool host_registered = true;  // its value
    bool refuse_items = false;    // RegisterStatusNotifierItem answers with an error
  };
  struct Registration {
    std::string sender;   // the registering connection's unique name
    std::string service;  // the argument
  };

  FakeWatcher() : FakeWatcher(Options{}) {}
  explicit FakeWatcher(Options options);
  ~FakeWatcher();
  FakeWatcher(const FakeWatcher&) = delete;
  FakeWatcher& operator=(const FakeWatcher&) = delete;

  // Connects, exports /StatusNotifierWatcher and owns the well-known name. Empty: done.
  std::string start();
  // Changes the property and emits StatusNotifierHostRegistered or ...Unregistered.
  void set_host_registered(bool registered);
  // Only the signal, as when one of several hosts comes or goes.
  void emit_host_signal(bool registered);

  const std::vector<Registration>& registrations() const { return registrations_; }
  int host_queries() const { return host_queries_; }  // reads of IsStatusNotifierHostRegistered

 private:
  static void method_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                          GVariant* params, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                GError** error, gpointer self);

  Options options_;
  GRef<GDBusConnection> connection_;
  guint registration_ = 0;
  std::vector<Registration> registrations_;
  int host_queries_ = 0;
};

}  // namespace vorpin::testing
