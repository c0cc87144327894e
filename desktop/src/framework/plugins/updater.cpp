/*
 * Fetches an update manifest, compares the offered version with the running one and, on request,
 * downloads the package, verifies its signature and puts it in place of the installed program.
 * configure has to succeed first: it stores the key, version, path and HTTP client that the later
 * calls use, and those calls refuse to run while the key is missing. check yields an UpdateInfo
 * that the caller hands to download_and_install. The package body stays in memory until it is
 * verified; replace_file then writes it under a temporary name and renames it over the program.
 */
#include "framework/plugins/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "framework/core/url.h"

namespace vorpin::updater {

namespace {

using namespace std::chrono_literals;

constexpr uint64_t kManifestMaxBytes = 1u << 20;
// 512 << 20 is 536,870,912 bytes, which still fits the 32-bit unsigned arithmetic used here before
// it widens to uint64_t.
constexpr uint64_t kPackageMaxBytes = 512u << 20;

std::string os_error(int error) { return std::error_code(error, std::generic_category()).message(); }

// Hosts come serialised by the URL parser, so an IPv4 address is digits and dots only.
bool is_loopback(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  bool ipv4 = host.find_first_not_of("0123456789.") == std::string::npos;
  return ipv4 && host.starts_with("127.");
}

// Plain HTTP only to this machine, which is what the tests serve from; the
// package is signed anyway, but the manifest and the notes are not.
Result<void> check_address(const std::string& url, const char* what) {
  auto parsed = parse_url(url);
  // A URL can parse and still have no host, so the host is tested here before the scheme check
  // dereferences it.
  if (!parsed || !parsed->host || parsed->has_credentials())
    return fail(std::string("The ") + what + " address is not a web address.");
  if (parsed->scheme == "https" || (parsed->scheme == "http" && is_loopback(*parsed->host))) return {};
  return fail(std::string("The ") + what + " address must use https.");
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  int get() const { return fd_; }
  // Closing twice is harmless because the descriptor is forgotten after the first call. The result
  // is returned so that replace_file can report a close that fails, which the destructor could not
  // do.
  int close() {
    int r = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

// Removes the temporary file unless it was renamed into place.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  std::string path_;
};

// write may accept only part of the data, so the span shrinks by what was taken until it is empty.
// A signal that interrupts the call just repeats it.
Result<void> write_all(int fd, std::span<const uint8_t> data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 sets no errno, so EIO stands in for it; treating 0 as progress would loop
    // forever.
    if (n <= 0) return fail("Cannot write the update: " + os_error(n < 0 ? errno : EIO) + ".");
    data = data.subspan(static_cast<size_t>(n));
  }
  return {};
}

// A new file in the same folder renamed over the old one: the program is either
// the old one or the new one whole, and a running copy keeps its own image.
Result<void> replace_file(const std::string& path, std::span<const uint8_t> data) {
  std::filesystem::path target(path);
  std::string folder = target.parent_path().string();
  // The temporary file shares the target's folder because rename cannot cross file systems. For
  // /opt/app/prog the template is /opt/app/.prog.update-XXXXXX.
  std::string name_template = folder + "/." + target.filename().string() + ".update-XXXXXX";
  std::vector<char> name(name_template.begin(), name_template.end());
  // mkostemp replaces the X characters in place, so it needs a writable buffer that ends in a null
  // byte.
  name.push_back('\0');
  Fd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) return fail("Cannot write the update in " + folder + ": " + os_error(errno) + ".");
  TempFile temp(name.data());

  if (auto written = write_all(fd.get(), data); !written) return written;
  // mkostemp creates the file without execute permission, hence the fchmod. The data is synced and
  // the close checked before the rename, so the final name never points at contents whose writing
  // failed.
  if (::fchmod(fd.get(), 0755) != 0 || ::fsync(fd.get()) != 0 || fd.close() != 0)
    return fail("Cannot write the update: " + os_error(errno) + ".");
  if (::rename(temp.path().c_str(), path.c_str()) != 0)
    return fail("Cannot replace " + path + ": " + os_error(errno) + ".");
  // After the rename the temporary name is gone, so the destructor has nothing to unlink.
  temp.keep();

  // Makes the rename itself durable. The new program is in place whatever this
  // answers, so a failure here is not reported as a failed install.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

}  // namespace

UpdaterPlugin::UpdaterPlugin(UpdaterSettings settings) : settings_(std::move(settings)) {
  manifest_options_.max_body_bytes = kManifestMaxBytes;
  manifest_options_.total_timeout = 30s;
  package_options_.max_body_bytes = kPackageMaxBytes;
  package_options_.total_timeout = 30min;
}

Result<void> UpdaterPlugin::init(App& app) {
  return configure(app.context().version, app.context().product_name);
}

Result<void> UpdaterPlugin::configure(const std::string& current_version, const std::string& product_name) {
  auto key = parse_public_key_setting(settings_.pubkey);
  if (!key) return fail(key.error());
  auto version = parse_version(current_version);
  if (!version) return fail("The application's version \"" + current_version + "\" is not a valid version.");
  if (settings_.endpoints.empty()) return fail("No update manifest address is set.");
  for (auto& endpoint : settings_.endpoints) {
    if (auto ok = check_address(endpoint, "update manifest"); !ok) return ok;
  }

  // Resolved now: once replaced, the running program's own link names a deleted file.
  std::error_code ec;
  std::filesystem::path path = settings_.install_path.empty() ? std::filesystem::read_symlink("/proc/self/exe", ec)
                                                               : std::filesystem::path(settings_.install_path);
  // Symbolic links are resolved so that the later rename replaces the program itself; renaming
  // over a link would replace the link and leave its target old.
  if (!ec) path = std::filesystem::canonical(path, ec);
  if (ec) return fail("Cannot find the installed program: " + ec.message() + ".");

  // Members are assigned only after every check has passed, so a failed first call leaves key_
  // empty and the updater still refuses to work.
  key_ = *key;
  current_ = std::move(*version);
  install_path_ = path.string();
  http_ = HttpClient(product_name + "/" + current_version);
  return {};
}

Result<std::optional<UpdateInfo>> UpdaterPlugin::check(const CancelToken* cancel) const {
  if (!key_) return fail("The updater is not set up.");
  // This error survives only when the list is empty; otherwise the loop overwrites it, and the
  // last address's error is what the caller sees.
  Result<std::optional<UpdateInfo>> result = fail("No update manifest address is set.");
  // The first address that answers with a usable manifest decides.
  for (auto& endpoint : settings_.endpoints) {
    result = check_endpoint(endpoint, cancel);
    // A manifest offering nothing newer is also a success, so it ends the search as well.
    // Cancelling stops it before the next address is tried.
    if (result || (cancel && cancel->cancelled())) break;
  }
  return result;
}

Result<std::optional<UpdateInfo>> UpdaterPlugin::check_endpoint(const std::string& endpoint,
                                                                 const CancelToken* cancel) const {
  auto response = http_.get(endpoint, manifest_options_, cancel);
  if (!response) return fail(response.error());
  if (response->status != 200)
    return fail("The update server answered with status " + std::to_string(response->status) + ".");
  std::string_view text(reinterpret_cast<const char*>(response->body.data()), response->body.size());
  auto info = parse_update_manifest(text, settings_.target);
  if (!info) return fail(info.error());
  if (!is_newer(current_, info->version)) return std::optional<UpdateInfo>();
  // The manifest chooses the package address, so it meets the same https rule as the configured
  // endpoints before it is offered to the caller.
  if (auto ok = check_address(info->url, "update package"); !ok) return fail(ok.error());
  return std::optional<UpdateInfo>(std::move(*info));
}

Result<void> UpdaterPlugin::download_and_install(const UpdateInfo& update, Progress progress,
                                                 const CancelToken* cancel) {
  if (!key_) return fail("The updater is not set up.");
  if (auto ok = check_address(update.url, "update package"); !ok) return ok;
  // The progress callback goes into a copy, so it does not linger in the shared options after this
  // call.
  HttpOptions options = package_options_;
  options.on_progress = std::move(progress);
  auto response = http_.get(update.url, options, cancel);
  if (!response) return fail(response.error());
  if (response->status != 200)
    return fail("The update server answered the package download with status " +
                std::to_string(response->status) + ".");
  if (response->body.empty()) return fail("The update package is empty.");
  if (auto verified = verify(*key_, update.signature, response->body); !verified) return verified;
  // This is the last point where cancelling has an effect; from here the replacement runs to its
  // end or fails.
  if (cancel && cancel->cancelled()) return fail("The update was cancelled.");

  // Only the replacement is serialised. Two calls may download at the same time, and the one that
  // takes the lock last determines the installed program.
  std::lock_guard lock(install_mu_);
  return replace_file(install_path_, response->body);
}

}  // namespace vorpin::updater
