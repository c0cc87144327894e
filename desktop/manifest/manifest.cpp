/*
 * Fills the manifest from literals and build-time macros, then hands the framework the part it
 * needs as an AppContext. Later fields are derived from earlier ones, so the order of assignments
 * in build_manifest matters. A version that does not parse stops the program at once.
 */
#include "manifest/manifest.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "framework/core/content_policy.h"
#include "manifest/icon.h"
#include "manifest/permissions.h"

namespace vorpin {

AppManifest build_manifest() {
  AppManifest m;
  m.product_name = "Vorpin";
  m.version = "1.0.35";
  auto v = parse_version(m.version);
  if (!v) {
    std::fprintf(stderr, "the manifest's version %s does not parse\n", m.version.c_str());
    std::abort();
  }
  m.parsed_version = *v;
  m.identifier = VORPIN_APP_IDENTIFIER;
  m.description = "Vorpin desktop";
  m.package_name = "vorpin-desktop";
  m.authors = {VORPIN_AUTHOR};
  m.windows = {WindowDefinition{"main", "/signin", m.product_name, {1280, 840}, {800, 600}, false}};
  // A development build, which names the stand-in's loopback storage, shows the stand-in's
  // pictures and media too; a released build names none and keeps the policy as it is.
  m.content_policy = fixed_policy_text({VORPIN_GOOGLE_API_HOST, VORPIN_GOOGLE_STATIC_HOST,
                                        std::string_view(VORPIN_DEV_STORAGE_ORIGIN) != ""});
  m.web_origin = VORPIN_WEB_ORIGIN;
  // Needs web_origin, set just above.
  m.updater.endpoints = {m.web_origin + "/desktop/updates/latest.json"};
  m.updater.pubkey = VORPIN_UPDATER_PUBKEY;
  m.link_schemes = {"vorpin"};
  m.dev_server = "http://127.0.0.1:1420";
  m.default_window_icon = default_window_icon();
  // Repeats the link schemes and updater values in the form the plugins read, so it has to follow
  // their assignment.
  m.plugin_settings = {
      {"deep-link", {{"desktop", {{"schemes", m.link_schemes}}}}},
      {"updater", {{"endpoints", m.updater.endpoints}, {"pubkey", m.updater.pubkey}}},
  };
  m.permissions = shell_permissions();
  m.files = &embedded_files();
  return m;
}

AppContext app_context(const AppManifest& m) {
  AppContext ctx;
  ctx.product_name = m.product_name;
  ctx.version = m.version;
  ctx.identifier = m.identifier;
  ctx.files = m.files;
  ctx.content_policy = m.content_policy;
  ctx.plugin_settings = m.plugin_settings;
  ctx.permissions = &m.permissions;
  // Must agree with the pixel data: 32 x 32 x 4 is 4096 bytes, and AppBuilder::build fails on any
  // other length.
  ctx.window_icon_size = {32, 32};
  ctx.window_icon_rgba = m.default_window_icon;
  return ctx;
}

}  // namespace vorpin
