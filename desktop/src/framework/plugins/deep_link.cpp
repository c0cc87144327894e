/*
 * Picks a link of the configured schemes out of launch arguments, keeps the latest one for readers
 * on other threads, and writes the desktop entry that makes an executable the handler of those
 * schemes. init has to run first: it stores the App through which handle_second_launch emits and
 * from which register_schemes takes the identifier and product name. The arguments of this start
 * and of a later launch go through the same current_link filter, and current_ changes only on a
 * match. mu_ guards current_ alone; schemes_ is const and read without it.
 */
#include "framework/plugins/deep_link.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <cerrno>

#include "framework/core/deep_link_args.h"
#include "framework/gobject.h"

namespace vorpin {

namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Both end up in a key file and a MIME type: a stray ';' or newline would
// register something other than what was asked.
bool valid_scheme(const std::string& s) {
  // A letter must come first; digits, '+', '-' and '.' may follow. "web+app" passes, "1app" and
  // "my_app" do not.
  if (s.empty() || !is_ascii_alpha(s[0])) return false;
  for (char c : s)
    if (!is_ascii_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  return true;
}

// Keeps the identifier a single path component below the applications folder; a NUL would cut the
// path short once it is passed as a C string.
bool valid_file_name(const std::string& s) {
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos && s.find('\0') == std::string::npos;
}

}  // namespace

Result<void> register_scheme_handler(const SchemeHandler& h) {
  if (!valid_file_name(h.identifier)) return fail("The application identifier is not a file name: " + h.identifier);
  if (h.schemes.empty()) return fail("No URL scheme to register");
  std::string mime_types;
  // Every scheme is checked before the disk is touched, so one bad name leaves no entry behind.
  // Schemes "a" and "b" give "x-scheme-handler/a;x-scheme-handler/b;".
  for (const auto& scheme : h.schemes) {
    if (!valid_scheme(scheme)) return fail("Not a URL scheme: " + scheme);
    mime_types += "x-scheme-handler/" + scheme + ";";
  }

  const std::string folder = std::string(g_get_user_data_dir()) + "/applications";
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
    return fail("Could not create the folder " + folder + ": " + g_strerror(errno));

  g_autoptr(GKeyFile) entry = g_key_file_new();
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  g_key_file_set_string(entry, group, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
  g_key_file_set_string(entry, group, G_KEY_FILE_DESKTOP_KEY_NAME, h.product_name.c_str());
  g_key_file_set_string(entry, group, G_KEY_FILE_DESKTOP_KEY_EXEC, desktop_exec_line(h.executable).c_str());
  g_key_file_set_string(entry, group, G_KEY_FILE_DESKTOP_KEY_MIME_TYPE, mime_types.c_str());
  g_key_file_set_boolean(entry, group, G_KEY_FILE_DESKTOP_KEY_NO_DISPLAY, TRUE);
  g_key_file_set_boolean(entry, group, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
  gsize length = 0;
  g_autofree gchar* text = g_key_file_to_data(entry, &length, nullptr);

  // Written whole or not at all: the desktop may read it at any moment.
  const std::string path = folder + "/" + h.identifier + ".desktop";
  g_autoptr(GError) error = nullptr;
  if (!g_file_set_contents(path.c_str(), text, static_cast<gssize>(length), &error)) return fail(error->message);

  auto info = GRef<GDesktopAppInfo>::adopt(g_desktop_app_info_new_from_filename(path.c_str()));
  if (!info) return fail("The desktop entry " + path + " cannot be read back");
  // Stops at the first failure; schemes handled before it keep their new default, and the entry
  // stays on disk.
  for (const auto& scheme : h.schemes) {
    const std::string type = "x-scheme-handler/" + scheme;
    if (!g_app_info_set_as_default_for_type(G_APP_INFO(info.get()), type.c_str(), &error))
      return fail(error->message);
  }
  return {};
}

DeepLinkPlugin::DeepLinkPlugin(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}

Result<void> DeepLinkPlugin::init(App& app) {
  app_ = &app;
  if (auto link = current_link(own_arguments(), schemes_)) {
    std::lock_guard lock(mu_);
    current_ = std::vector<std::string>{*link};
  }
  return {};
}

std::optional<std::vector<std::string>> DeepLinkPlugin::current() const {
  std::lock_guard lock(mu_);
  return current_;
}

void DeepLinkPlugin::handle_second_launch(const std::vector<std::string>& argv) {
  auto link = current_link(argv, schemes_);
  if (!link) return;
  {
    // Stored before the event goes out, so a page that answers it by asking for the current link
    // gets the new one. The block ends the lock before emit_all.
    std::lock_guard lock(mu_);
    current_ = std::vector<std::string>{*link};
  }
  if (app_) app_->emit_all("deep-link://new-url", Json::array({*link}));
}

void DeepLinkPlugin::before_restart(std::vector<std::string>& argv) {
  // Keeps argv[0] and drops all other arguments, not just the link; without a link the list is
  // left as it is.
  if (current_link(argv, schemes_)) argv.resize(1);
}

Result<void> DeepLinkPlugin::register_schemes() {
  if (!app_) return fail("The deep-link plugin is not initialised");
  g_autoptr(GError) error = nullptr;
  g_autofree gchar* exe = g_file_read_link("/proc/self/exe", &error);
  if (!exe) return fail(error->message);
  return register_scheme_handler(
      SchemeHandler{app_->context().identifier, app_->context().product_name, exe, schemes_});
}

}  // namespace vorpin
