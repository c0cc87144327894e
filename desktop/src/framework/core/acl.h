#pragma once
// Which framework operations a page may call: per operation, the grants that let a
// page of a given origin, window and web view through. Made once, then only read.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vorpin {

// Framework operations travel as "plugin:<area>|<operation>"; any other name is a
// shell command.
inline constexpr std::string_view kOperationPrefix = "plugin:";
bool is_operation(std::string_view name);

// Where the calling page comes from: the private origin, or a page address.
struct CallOrigin {
  bool local = true;
  std::string url;  // the remote page's address; empty for a local page
  static CallOrigin private_origin() { return {}; }
  static CallOrigin remote(std::string address) { return {false, std::move(address)}; }
};

struct PermissionGrant {
  enum class Context { local, remote } context = Context::local;
  std::string remote_pattern;         // glob over the page address, for a remote grant
  std::vector<std::string> windows;   // globs over the calling window's label
  std::vector<std::string> webviews;  // globs over the calling web view's label

  static PermissionGrant local(std::vector<std::string> windows) {
    return PermissionGrant{Context::local, {}, std::move(windows), {}};
  }
};

class CommandPermissionTable {
 public:
  void grant(const std::string& operation, PermissionGrant grant);
  void refuse(const std::string& operation);

  // The grants that let this call through, in table order; nullopt when none does
  // (a refused or unknown operation included).
  std::optional<std::vector<const PermissionGrant*>> check(std::string_view operation, std::string_view window,
                                                           std::string_view webview,
                                                           const CallOrigin& origin) const;

  const std::map<std::string, std::vector<PermissionGrant>, std::less<>>& grants() const { return grants_; }

 private:
  std::map<std::string, std::vector<PermissionGrant>, std::less<>> grants_;
  std::set<std::string, std::less<>> refused_;
};

}  // namespace vorpin
