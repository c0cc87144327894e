/*
 * Starts the test child as real processes and checks how a later launch passes its arguments,
 * folder and link to the one that owns the bus name, how launches behave when that cannot happen,
 * and what registering the link scheme writes to disk. The fixture gives each test its own
 * display, folders and identifier, and the child's JSON lines come back through a pipe. Events
 * arrive in the order the child wrote them, so a test must take the ready line before it looks for
 * the one a later launch causes. Reading output and waiting for an exit both drain that same pipe.
 */
#include "framework/plugins/single_instance.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <glib-unix.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "framework/core/bus_names.h"
#include "framework/core/deep_link_args.h"
#include "framework/gobject.h"

namespace vorpin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Env = std::map<std::string, std::string>;

constexpr const char* kChild = VORPIN_SINGLE_INSTANCE_CHILD;
constexpr const char* kLink = "vorpin://open/p/ab12cd34/tasks";

// A process this test started, with standard output and error read from one pipe.
// Stopped and reaped when it goes out of scope.
class Process {
 public:
  // Lays `env` over the test's own environment instead of replacing it, and an empty `cwd` keeps
  // the test's folder. Without `merge_stderr` the error stream is dropped, for programs whose
  // standard output is read as data. Returns null when the process cannot be started, so callers
  // check the pointer.
  static std::unique_ptr<Process> start(const std::vector<std::string>& argv, const Env& env,
                                        const std::string& cwd = {}, bool merge_stderr = true) {
    int fds[2];
    // Close-on-exec keeps both ends out of other children the test starts. A sibling that held the
    // write end would keep this pipe from ever reaching its end.
    if (!g_unix_open_pipe(fds, FD_CLOEXEC, nullptr)) return nullptr;
    g_auto(GStrv) envp = g_get_environ();
    // g_environ_setenv may move the array, so its result has to replace `envp` on each turn.
    for (auto& [k, v] : env) envp = g_environ_setenv(envp, k.c_str(), v.c_str(), TRUE);
    // The pointers borrow from `argv`, which outlives the spawn call; the closing null marks the
    // end of the list.
    std::vector<const gchar*> args;
    for (auto& a : argv) args.push_back(a.c_str());
    args.push_back(nullptr);
    // Without G_SPAWN_DO_NOT_REAP_CHILD the process would not be left for waitpid, and wait_exit
    // could not get its status. The path search lets tests name tools such as gdbus without a
    // folder.
    auto flags = static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH |
                                          G_SPAWN_STDIN_FROM_DEV_NULL |
                                          (merge_stderr ? 0 : G_SPAWN_STDERR_TO_DEV_NULL));
    GPid pid = 0;
    g_autoptr(GError) error = nullptr;
    bool ok = g_spawn_async_with_pipes_and_fds(cwd.empty() ? nullptr : cwd.c_str(), args.data(), envp, flags,
                                               nullptr, nullptr, -1, fds[1], merge_stderr ? fds[1] : -1, nullptr,
                                               nullptr, 0, &pid, nullptr, nullptr, nullptr, &error);
    // The child has its own copy by now. If this one stayed open, read would never report the end
    // of the output.
    close(fds[1]);
    if (!ok) {
      close(fds[0]);
      ADD_FAILURE() << "cannot start " << argv[0] << ": " << error->message;
      return nullptr;
    }
    g_unix_set_fd_nonblocking(fds[0], TRUE, nullptr);
    return std::unique_ptr<Process>(new Process(pid, fds[0]));
  }

  // Once a status has been collected the pid may belong to another process, so no signal is sent
  // then. Otherwise the child gets two seconds to end after SIGTERM; SIGKILL cannot be ignored, so
  // the blocking waitpid after it does return.
  ~Process() {
    if (!status_) {
      kill(pid_, SIGTERM);
      if (!wait_exit(2s)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    close(out_);
  }

  // The next complete line of output; nullopt at the time-out or at the end.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      // The buffer is searched before the clock and the end mark, so a line already received is
      // returned even with no time left. After a chunk "a\nb\nc", two calls give "a" and "b",
      // while "c" stays buffered until its newline comes.
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      // Rounds down to whole milliseconds, so less than one left counts as the time-out.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || eof_) return std::nullopt;
      fill(static_cast<int>(left));
    }
  }

  // The next JSON line: what the test child says. Other output is only kept.
  // A loaded machine may take many seconds to start a sanitized process; the wait ends
  // as soon as the line comes.
  std::optional<Json> next_event(std::chrono::milliseconds timeout = 60s) {
    // One deadline covers all the lines, so a child that keeps writing other output cannot stretch
    // the wait.
    const auto deadline = Clock::now() + timeout;
    while (auto line = read_line(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()))) {
      // read_line has removed the line from `buffer_`; keeping it here lets output() still show
      // it.
      log_ += *line + "\n";
      if (line->empty() || (*line)[0] != '{') continue;
      // With exceptions off, a line that starts with a brace but does not parse comes back as
      // discarded, and the search goes on.
      Json event = Json::parse(*line, nullptr, false);
      if (!event.is_discarded()) return event;
    }
    return std::nullopt;
  }

  // The raw wait status once the process has ended within the time.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // A status collected earlier is returned at once. Calling waitpid again for a reaped child
    // would fail, so the result is kept in `status_`.
    while (!status_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        break;
      }
      if (Clock::now() > deadline) break;
      // Waiting through fill also empties the pipe: a child blocked on a full pipe could never
      // exit. After the end of output fill returns immediately, and the sleep keeps the loop from
      // spinning.
      if (!fill(10) && eof_) std::this_thread::sleep_for(10ms);
    }
    return status_;
  }

  // Everything it wrote so far, for failure messages.
  std::string output() {
    // Takes only what is ready now, without waiting for more.
    while (fill(0)) {
    }
    return log_ + buffer_;
  }

 private:
  Process(GPid pid, int out) : pid_(pid), out_(out) {}

  // Waits up to `ms` for output; false at the time-out or once the output has ended.
  bool fill(int ms) {
    if (eof_) return false;
    pollfd p{out_, POLLIN, 0};
    // poll also wakes when the write end has closed; the read below then returns 0.
    if (poll(&p, 1, ms) <= 0) return false;
    char buf[4096];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) {
      // Only a read of zero bytes marks the end. After an error `eof_` stays false, and a later
      // call tries again.
      eof_ = n == 0;
      return false;
    }
    buffer_.append(buf, static_cast<size_t>(n));
    return true;
  }

  GPid pid_;
  int out_;
  bool eof_ = false;
  // Empty until the process has been reaped, which also tells the destructor whether `pid_` is
  // still this child.
  std::optional<int> status_;
  // `buffer_` holds bytes not yet taken as lines, `log_` the lines next_event has consumed. A line
  // taken straight through read_line is in neither.
  std::string buffer_, log_;
};

// A time-out (no status) and a death by signal both give false, so neither can pass for an exit
// code.
bool exited_with(const std::optional<int>& status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

// Each test gets its own X server (a first launch needs a display), its own XDG
// folders and its own identifier.
class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    test_name_ = info->name();
    // Taken from the test's name, so the bus name of one test does not collide with that of
    // another on the shared session bus.
    identifier_ = "app.vorpin-test." + test_name_;
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* root = g_dir_make_tmp("vorpin-single-instance-XXXXXX", &error);
    ASSERT_TRUE(root) << error->message;
    root_ = root;
    for (const char* dir : {"/data", "/config", "/cache", "/elsewhere"})
      ASSERT_EQ(g_mkdir((root_ + dir).c_str(), 0700), 0);

    g_autofree gchar* xvfb = g_find_program_in_path("Xvfb");
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
    // With -displayfd the server picks a free display and writes its number to descriptor 1 once
    // it is ready. The error stream is kept apart so that a warning cannot be read as the number.
    xvfb_ = Process::start({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x240x24"}, {}, {},
                           false);
    ASSERT_TRUE(xvfb_);
    // Serves both as the wait for the server and as the source of the number: a line "7" becomes
    // the display ":7".
    auto display = xvfb_->read_line(60s);
    ASSERT_TRUE(display) << "Xvfb did not start";
    display_ = ":" + *display;
  }

  // The processes a test launches are locals of its body, so they have ended before the display
  // and the folders go away.
  void TearDown() override {
    xvfb_.reset();
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }

  static bool have_bus() { return g_getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

  // What every child shares: the private display and folders, and settings held in memory so that
  // the user's own are untouched.
  Env child_env(const Env& extra = {}) const {
    Env env = {
        {"DISPLAY", display_},
        {"GDK_BACKEND", "x11"},
        {"NO_AT_BRIDGE", "1"},
        {"GSETTINGS_BACKEND", "memory"},
        {"XDG_DATA_HOME", root_ + "/data"},
        {"XDG_CONFIG_HOME", root_ + "/config"},
        {"XDG_CACHE_HOME", root_ + "/cache"},
        {"VORPIN_CHILD_IDENTIFIER", identifier_},
    };
    // Entries in `extra` win over the defaults, which is how tests swap in another display or bus
    // address.
    for (auto& [k, v] : extra) env[k] = v;
    return env;
  }

  // A launch with these arguments after the program path.
  std::unique_ptr<Process> launch(const std::vector<std::string>& args = {}, const Env& extra = {},
                                  const std::string& cwd = {}) {
    // The program path is argv[0], so it also comes first in the arguments the running instance
    // reports.
    std::vector<std::string> argv = {kChild};
    argv.insert(argv.end(), args.begin(), args.end());
    return Process::start(argv, child_env(extra), cwd);
  }

  // A first launch that owns the name and is ready for others.
  std::unique_ptr<Process> launch_first(const std::vector<std::string>& args = {}) {
    // Consumes the ready line, so the next event read from this process is the one a later launch
    // causes. A missing or wrong line is recorded as a failure, but the process is still returned.
    auto first = launch(args);
    if (!first) return nullptr;
    auto ready = first->next_event();
    EXPECT_TRUE(ready && (*ready)["event"] == "ready") << first->output();
    if (ready) {
      EXPECT_EQ((*ready)["owns_name"], true) << first->output();
    }
    return first;
  }

  std::string test_name_, identifier_, root_, display_;
  std::unique_ptr<Process> xvfb_;
};

TEST_F(SingleInstance, ALaterLaunchHandsItsArgumentsAndFolderToTheFirstAndExits) {
  if (!have_bus()) GTEST_SKIP() << "no session bus";
  auto first = launch_first();
  ASSERT_TRUE(first);

  const std::string folder = root_ + "/elsewhere";
  auto second = launch({kLink}, {}, folder);
  ASSERT_TRUE(second);
  // How fast the hand-over is belongs to the benchmarks; here it only has to end.
  auto status = second->wait_exit(60s);
  ASSERT_TRUE(exited_with(status, 0)) << second->output();
  // It ended inside the build: it never got as far as saying it was ready.
  EXPECT_EQ(second->next_event(100ms), std::nullopt) << second->output();

  auto event = first->next_event();
  ASSERT_TRUE(event) << first->output();
  EXPECT_EQ((*event)["event"], "second");
  EXPECT_EQ((*event)["argv"], Json::array({kChild, kLink}));
  EXPECT_EQ((*event)["cwd"], std::filesystem::canonical(folder).string());
  // The link was taken before the callback ran.
  EXPECT_EQ((*event)["link"], Json::array({kLink}));
}

// The hand-over comes before the display, the web engine and the rest of the
// application are made: a later launch that could not even open the display still
// hands over and exits, and the running instance takes it as any other.
TEST_F(SingleInstance, ALaterLaunchHandsOverBeforeItOpensTheDisplay) {
  if (!have_bus()) GTEST_SKIP() << "no session bus";
  auto first = launch_first();
  ASSERT_TRUE(first);

  // Replaces the fixture's display with one that no server is expected to answer on; a launch that
  // needed it could not exit with 0.
  auto second = launch({kLink}, {{"DISPLAY", ":99999"}});
  ASSERT_TRUE(second);
  auto status = second->wait_exit(60s);
  ASSERT_TRUE(exited_with(status, 0)) << second->output();

  auto event = first->next_event();
  ASSERT_TRUE(event) << first->output();
  EXPECT_EQ((*event)["event"], "second");
  EXPECT_EQ((*event)["link"], Json::array({kLink}));
}

TEST_F(SingleInstance, TheLinkFollowsOnlyLaterLaunchesThatCarryOne) {
  if (!have_bus()) GTEST_SKIP() << "no session bus";
  // Starts with a link, so the first three cases below can show that it is kept and not merely
  // absent.
  auto first = launch({kLink});
  ASSERT_TRUE(first);
  auto ready = first->next_event();
  ASSERT_TRUE(ready) << first->output();
  EXPECT_EQ((*ready)["link"], Json::array({kLink}));

  struct Case {
    std::vector<std::string> args;
    Json link;
  };
  // The order matters, as the running instance keeps its link from one case to the next. A link
  // after a flag, another scheme and no argument at all leave it as it was; only the last case, a
  // link as the sole argument, replaces it.
  for (const Case& c : {
           Case{{"--flag", "vorpin://open/p/ffff0000"}, Json::array({kLink})},
           Case{{"https://vorpin.app/x"}, Json::array({kLink})},
           Case{{}, Json::array({kLink})},
           Case{{"vorpin://open/p/ffff0000"}, Json::array({"vorpin://open/p/ffff0000"})},
       }) {
    auto later = launch(c.args);
    ASSERT_TRUE(later);
    ASSERT_TRUE(exited_with(later->wait_exit(60s), 0)) << later->output();
    auto event = first->next_event();
    ASSERT_TRUE(event) << first->output();
    // The arguments are expected in full even where the link in them is not taken.
    Json argv = Json::array({kChild});
    for (auto& a : c.args) argv.push_back(a);
    EXPECT_EQ((*event)["argv"], argv);
    EXPECT_EQ((*event)["link"], c.link) << argv.dump();
  }
}

// Calls the interface from a separate program on the test's own session bus. Each entry of `args`
// is one parameter in GVariant text form.
std::unique_ptr<Process> gdbus_call(const std::string& name, const std::string& path,
                                    const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"gdbus", "call", "--session", "--dest", name, "--object-path", path,
                                   "--method", "org.SingleInstance.DBus.ExecuteCallback"};
  argv.insert(argv.end(), args.begin(), args.end());
  return Process::start(argv, {});
}

TEST_F(SingleInstance, ACallFromOutsideReachesTheCallbackAtTheDerivedPath) {
  if (!have_bus()) GTEST_SKIP() << "no session bus";
  auto first = launch_first();
  ASSERT_TRUE(first);
  const std::string name = identifier_ + ".SingleInstance";
  // Spelled out rather than derived: the path is what other programs are told.
  const std::string path = "/app/vorpin_test/" + test_name_ + "/SingleInstance";

  // Calls that do not fit the interface are answered with an error and reach nothing.
  g_autoptr(GError) error = nullptr;
  auto bus = GRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  ASSERT_TRUE(bus) << error->message;
  // In turn: a string where an array belongs, a missing folder, one argument too many, and an
  // unknown method. Had one reached the callback, its event would come before the valid call's and
  // fail the checks at the end.
  for (auto [method, params] : {std::pair{"ExecuteCallback", "('/x',)"}, std::pair{"ExecuteCallback", "(['/x'],)"},
                                std::pair{"ExecuteCallback", "(['/x'], '/tmp', uint32 1)"},
                                std::pair{"Other", "(['/x'], '/tmp')"}}) {
    g_autoptr(GError) call_error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus.get(), name.c_str(), path.c_str(), kSingleInstanceInterface, method, g_variant_new_parsed(params),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &call_error);
    EXPECT_FALSE(reply) << method << " " << params;
  }

  auto call = gdbus_call(name, path, {"['/x','vorpin://open/p/ab12cd34/tasks']", "/tmp"});
  ASSERT_TRUE(call);
  ASSERT_TRUE(exited_with(call->wait_exit(60s), 0)) << call->output();
  // gdbus prints the reply's body, and an empty tuple means the method returns no values.
  EXPECT_EQ(call->output(), "()\n");

  auto event = first->next_event();
  ASSERT_TRUE(event) << first->output();
  EXPECT_EQ((*event)["event"], "second");
  EXPECT_EQ((*event)["argv"], Json::array({"/x", kLink}));
  EXPECT_EQ((*event)["cwd"], "/tmp");
  EXPECT_EQ((*event)["link"], Json::array({kLink}));
}

TEST_F(SingleInstance, ANameOwnerThatCannotTakeTheArgumentsFailsTheLaterLaunch) {
  if (!have_bus()) GTEST_SKIP() << "no session bus";
  // This test process takes the name and exports nothing under it.
  g_autoptr(GError) error = nullptr;
  // Stays in scope to the end of the test, so the name is still owned while the later launch runs.
  auto bus = GRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  ASSERT_TRUE(bus) << error->message;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", single_instance_bus_name(identifier_).c_str(), 4u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  ASSERT_TRUE(reply) << error->message;

  auto later = launch({kLink});
  ASSERT_TRUE(later);
  auto status = later->wait_exit(60s);
  const std::string output = later->output();
  // The child returns 2 when its build fails. The message checked next goes to standard error,
  // which the pipe also carries.
  EXPECT_TRUE(exited_with(status, 2)) << output;
  EXPECT_NE(output.find("failed to forward arguments to the running instance: "), std::string::npos) << output;
  EXPECT_EQ(output.find("\"ready\""), std::string::npos) << output;
}

TEST_F(SingleInstance, WithoutASessionBusEveryLaunchRunsOnItsOwn) {
  // The first address is well formed but has nothing behind it, the second cannot be parsed.
  // Neither needs a real bus, so this test does not skip without one.
  for (const char* address : {"unix:path=/nonexistent", "not-an-address"}) {
    const Env no_bus = {{"DBUS_SESSION_BUS_ADDRESS", address}};
    // Keeps the first launch alive while the second starts with the same identifier; otherwise the
    // two would never run side by side.
    std::vector<std::unique_ptr<Process>> launches;
    for (int i = 0; i < 2; i++) {
      launches.push_back(launch({kLink}, no_bus));
      ASSERT_TRUE(launches.back());
      auto ready = launches.back()->next_event();
      ASSERT_TRUE(ready) << address << ": " << launches.back()->output();
      EXPECT_EQ((*ready)["event"], "ready");
      EXPECT_EQ((*ready)["owns_name"], false);
      EXPECT_EQ((*ready)["link"], Json::array({kLink}));
    }
    // No status after the wait means the process is still running, so neither launch handed over
    // and left.
    for (auto& p : launches) EXPECT_EQ(p->wait_exit(200ms), std::nullopt) << address << ": " << p->output();
  }
}

TEST_F(SingleInstance, TheApplicationRegistersItsOwnExecutableForTheScheme) {
  // The unusable bus address shows that registration does not depend on the single-instance name.
  // The child reports it before it says it is ready, so it is the first event.
  auto first = launch({}, {{"VORPIN_CHILD_REGISTER", "1"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}});
  ASSERT_TRUE(first);
  auto registered = first->next_event();
  ASSERT_TRUE(registered) << first->output();
  EXPECT_EQ((*registered)["event"], "registered");
  EXPECT_TRUE((*registered)["error"].is_null()) << *registered;

  g_autoptr(GKeyFile) entry = g_key_file_new();
  const std::string entry_path = root_ + "/data/applications/" + identifier_ + ".desktop";
  ASSERT_TRUE(g_key_file_load_from_file(entry, entry_path.c_str(), G_KEY_FILE_NONE, nullptr)) << entry_path;
  g_autofree gchar* exec = g_key_file_get_string(entry, "Desktop Entry", "Exec", nullptr);
  // The entry has to hold the executable's resolved path, in the form desktop_exec_line gives it.
  EXPECT_EQ(std::string(exec ? exec : ""), desktop_exec_line(std::filesystem::canonical(kChild).string()));
  g_autofree gchar* name = g_key_file_get_string(entry, "Desktop Entry", "Name", nullptr);
  EXPECT_STREQ(name, "Vorpin Bus Test");

  g_autoptr(GKeyFile) mimeapps = g_key_file_new();
  const std::string mimeapps_path = root_ + "/config/mimeapps.list";
  ASSERT_TRUE(g_key_file_load_from_file(mimeapps, mimeapps_path.c_str(), G_KEY_FILE_NONE, nullptr));
  // The desktop file above only describes the application; this entry makes it the default for the
  // scheme.
  g_autofree gchar* id = g_key_file_get_string(mimeapps, "Default Applications", "x-scheme-handler/vorpin", nullptr);
  EXPECT_EQ(std::string(id ? id : ""), identifier_ + ".desktop");
}

}  // namespace
}  // namespace vorpin
