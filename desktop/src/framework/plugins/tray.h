#pragma once
// The tray icon: a StatusNotifierItem whose menu is served as com.canonical.dbusmenu,
// both written on GDBus. Debian's indicator library has no tooltip, hence our own.
// A Tray lives on the thread that creates it: every D-Bus callback and every hook runs
// on that thread's default main context, which its owner iterates (the UI loop).
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/result.h"

namespace vorpin {

struct TrayItem {
  std::string id;
  std::string text;
};

struct TraySpec {
  std::string id;     // the product's id, e.g. "vorpin"
  std::string title;  // the product's name; empty: the id
  std::vector<uint8_t> icon_rgba;  // icon_width x icon_height RGBA, rows from the top
  int icon_width = 32, icon_height = 32;
  std::string tooltip;          // UTF-8
  std::vector<TrayItem> items;  // in menu order; all enabled, no accelerators
  std::function<void(const std::string& id)> on_select;      // after the click's reply
  std::function<void(bool host_available)> on_host_changed;  // on every change
  std::function<void(const std::string& message)> on_warning;  // e.g. a watcher refused us
};

class Tray {
 public:
  // Exports the item and its menu, owns "org.kde.StatusNotifierItem-<pid>-<n>" and
  // registers with the watcher whenever one appears. Null: the session bus.
  // One tray per connection: both objects have fixed paths.
  static Result<std::unique_ptr<Tray>> create(GDBusConnection* bus_or_null, TraySpec spec);
  ~Tray();  // unexports, releases the name, stops watching; no hook runs afterwards
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // A watcher is on the bus and says a host is registered (or does not say).
  bool host_available() const;
  const std::string& bus_name() const;

  void set_tooltip(std::string text);           // hosts are told with NewToolTip
  void set_items(std::vector<TrayItem> items);  // hosts are told with LayoutUpdated
  uint32_t menu_revision() const;

  struct State;  // internal: what the bus callbacks work on

 private:
  explicit Tray(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vorpin
