/*
 * Decides a call by refusals first and grants second, so a refused operation stays blocked
 * whatever was granted to it. A grant counts when its context fits the origin and one of its globs
 * matches the window or web view label.
 */
#include "framework/core/acl.h"

#include "framework/core/glob.h"

namespace vorpin {

namespace {

bool any_match(const std::vector<std::string>& patterns, std::string_view text) {
  for (const auto& p : patterns)
    if (glob_match(p, text)) return true;
  return false;
}

bool context_matches(const PermissionGrant& g, const CallOrigin& origin) {
  if (g.context == PermissionGrant::Context::local) return origin.local;
  return !origin.local && glob_match(g.remote_pattern, origin.url);
}

}  // namespace

// `substr` stops at the end of the name, so one shorter than the prefix compares unequal.
bool is_operation(std::string_view name) { return name.substr(0, kOperationPrefix.size()) == kOperationPrefix; }

void CommandPermissionTable::grant(const std::string& operation, PermissionGrant grant) {
  grants_[operation].push_back(std::move(grant));
}

void CommandPermissionTable::refuse(const std::string& operation) { refused_.insert(operation); }

std::optional<std::vector<const PermissionGrant*>> CommandPermissionTable::check(std::string_view operation,
                                                                                 std::string_view window,
                                                                                 std::string_view webview,
                                                                                 const CallOrigin& origin) const {
  if (refused_.count(operation)) return std::nullopt;
  auto it = grants_.find(operation);
  if (it == grants_.end()) return std::nullopt;
  // These point into `grants_`; a later `grant` for the same operation can move its vector's
  // elements and leave them dangling.
  std::vector<const PermissionGrant*> matched;
  for (const auto& g : it->second) {
    if (!context_matches(g, origin)) continue;
    // One matching label is enough; a grant with both lists empty lets nothing through.
    if (any_match(g.windows, window) || any_match(g.webviews, webview)) matched.push_back(&g);
  }
  if (matched.empty()) return std::nullopt;
  return matched;
}

}  // namespace vorpin
