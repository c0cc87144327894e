/*
 * Decides where a page's download is written and reports how it ended. The policy's destination
 * callback cleans the suggested name, reserves a free path as an empty file and returns it; the
 * finished callback later gets that download's path and either announces it or deletes it.
 * Failures at both stages are sent as events to the window that started the download.
 */
#include "shell/downloads.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "framework/core/download_name.h"
#include "shell/shell_events.h"

namespace vorpin {

namespace {

// More spellings than anyone keeps of one name; past them the download fails.
constexpr unsigned kMaxNumbered = 9999;

std::string base_name(const std::string& path) {
  // g_autofree frees the GLib string on return, after the std::string result has been made from
  // it.
  g_autofree char* name = g_path_get_basename(path.c_str());
  return name;
}

std::string dir_name(const std::string& path) {
  g_autofree char* dir = g_path_get_dirname(path.c_str());
  return dir;
}

}  // namespace

std::string download_folder() {
  if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); folder && *folder) return folder;
  g_autofree char* home_downloads = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
  return home_downloads;
}

// Tries the plain name at n = 0, then the numbered ones. With "a.pdf" and "a (1).pdf" taken, n = 2
// makes "a (2).pdf".
Result<std::string> reserve_download(const std::string& folder, const std::string& name) {
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) return fail(std::string("cannot make the folder: ") + std::strerror(errno));
  for (unsigned n = 0; n <= kMaxNumbered; ++n) {
    g_autofree char* path = g_build_filename(folder.c_str(), numbered_name(name, n).c_str(), nullptr);
    // O_EXCL makes the test and the creation one step, so two downloads cannot both get a name. A
    // symbolic link under that name, even a dangling one, counts as taken.
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      close(fd);
      return std::string(path);
    }
    // Only a taken name is worth another number; an error such as a missing permission ends the
    // search at once.
    if (errno != EEXIST) return fail(std::string("cannot make the file: ") + std::strerror(errno));
  }
  return fail("every numbered name is taken");
}

Json download_saved_payload(const std::string& path) {
  return Json{{"name", base_name(path)}, {"folder", dir_name(path)}};
}

Json download_failed_payload(const std::string& name, bool refused) {
  return Json{{"name", refused ? std::string() : name}, {"refused", refused}};
}

void install_download_policy(App& app) {
  DownloadPolicy policy;
  policy.destination = [&app](Window* window, const std::string& suggested) -> Result<std::string> {
    const std::string label = window ? window->label() : "";
    auto name = safe_download_name(suggested);
    if (!name) {
      std::fprintf(stderr, "Vorpin download: refused a file name that is not allowed\n");
      // The suggested name is passed along, but the payload leaves it empty because refused is
      // true.
      emit_shell_event_to(app, label, "desktop-download-failed", download_failed_payload(suggested, true));
      return fail("the file name is not allowed");
    }
    auto path = reserve_download(download_folder(), *name);
    if (!path) {
      std::fprintf(stderr, "Vorpin download: %s\n", path.error().c_str());
      emit_shell_event_to(app, label, "desktop-download-failed", download_failed_payload(*name, false));
      return fail(path.error());
    }
    return path;
  };
  // The path is the reserved one, so a failed download's event carries the numbered spelling, not
  // the name first suggested.
  policy.finished = [&app](const std::string& label, const std::string& path, bool saved) {
    if (saved) return emit_shell_event_to(app, label, "desktop-download-saved", download_saved_payload(path));
    // What was written of it is of no use, and the name is free again.
    g_unlink(path.c_str());
    emit_shell_event_to(app, label, "desktop-download-failed", download_failed_payload(base_name(path), false));
  };
  app.set_download_policy(std::move(policy));
}

}  // namespace vorpin
