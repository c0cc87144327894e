/*
 * Deep links are checked at two levels: plugin objects are fed argument lists in memory, while
 * registration runs against the real GLib lookup and launch code in a temporary folder tree. The
 * fixture's tests begin with a branch on in_child(): what stands inside it runs in the second
 * process and returns, what follows runs in the parent. The parent prepares files, calls
 * run_in_child() and then inspects the disk, so a test needs that order to have anything to
 * inspect.
 */
#include "framework/plugins/deep_link.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "framework/core/deep_link_args.h"
#include "framework/gobject.h"

namespace vorpin {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

constexpr const char* kLink = "vorpin://open/p/ab12cd34/tasks";
constexpr const char* kIdentifier = "app.vorpin-test.desktop";
// The entry's file name is the identifier plus ".desktop", and since this identifier already ends
// that way, the suffix appears twice.
constexpr const char* kDesktopId = "app.vorpin-test.desktop.desktop";
// Only the presence of this variable is tested, not its value.
constexpr const char* kChildMarker = "VORPIN_DEEP_LINK_TEST_CHILD";

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(DeepLinkPlugin, LaterLaunchesReplaceTheLinkOnlyWhenTheyCarryOne) {
  DeepLinkPlugin links({"vorpin"});
  EXPECT_EQ(links.current(), std::nullopt);
  links.handle_second_launch({"/usr/bin/vorpin", "--hidden"});
  EXPECT_EQ(links.current(), std::nullopt);
  links.handle_second_launch({"/usr/bin/vorpin", kLink});
  EXPECT_EQ(links.current(), Args{kLink});
  for (const Args& not_a_link : {Args{"/usr/bin/vorpin"}, Args{"/usr/bin/vorpin", "--x", "vorpin://b"},
                                 Args{"/usr/bin/vorpin", "https://vorpin.app/b"}}) {
    links.handle_second_launch(not_a_link);
    EXPECT_EQ(links.current(), Args{kLink});
  }
  links.handle_second_launch({"/usr/bin/vorpin", "vorpin://open/p/ffff0000"});
  EXPECT_EQ(links.current(), Args{"vorpin://open/p/ffff0000"});
}

TEST(DeepLinkPlugin, ARestartLeavesOutOnlyTheLinkTheProgramWasStartedWith) {
  DeepLinkPlugin links({"vorpin"});
  struct Case {
    Args before, after;
  };
  // The same position rule holds here: a link at index 1 is removed, while the one at index 2,
  // behind "--x", stays. An https address at index 1 stays too, because its scheme is not the
  // plugin's.
  for (const Case& c : {
           Case{{"/usr/bin/vorpin", kLink}, {"/usr/bin/vorpin"}},
           Case{{"/usr/bin/vorpin"}, {"/usr/bin/vorpin"}},
           Case{{"/usr/bin/vorpin", "--hidden"}, {"/usr/bin/vorpin", "--hidden"}},
           Case{{"/usr/bin/vorpin", "https://vorpin.app/b"}, {"/usr/bin/vorpin", "https://vorpin.app/b"}},
           Case{{"/usr/bin/vorpin", "--x", kLink}, {"/usr/bin/vorpin", "--x", kLink}},
       }) {
    Args argv = c.before;
    links.before_restart(argv);
    EXPECT_EQ(argv, c.after) << c.before.back();
  }
}

TEST(DeepLinkPlugin, RegisteringNeedsTheApplication) {
  DeepLinkPlugin links({"vorpin"});
  // Nothing but the constructor has run on this plugin, and registering must then report false.
  EXPECT_FALSE(links.register_schemes());
}

// GLib reads the XDG folders once per process, so each of these tests runs again in
// a new process of this binary whose environment points them into a temporary folder:
// the child does the registering, the parent looks at the files it left.
class SchemeRegistration : public ::testing::Test {
 protected:
  static bool in_child() { return g_getenv(kChildMarker) != nullptr; }

  void SetUp() override {
    // The child gets its folders through the environment, so its root_ stays empty and its
    // TearDown leaves the parent's tree alone for the checks that follow.
    if (in_child()) return;
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* root = g_dir_make_tmp("vorpin-deep-link-XXXXXX", &error);
    ASSERT_TRUE(root) << error->message;
    root_ = root;
    // The system folders are replaced by empty ones as well, so that handlers installed on the
    // machine cannot influence which default the child finds.
    for (const char* dir : {"/data", "/config", "/system-data", "/system-config"})
      ASSERT_EQ(g_mkdir(dir_path(dir).c_str(), 0700), 0);
  }
  void TearDown() override {
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }
  std::string dir_path(const char* sub) const { return root_ + sub; }
  std::string entry_path() const { return root_ + "/data/applications/" + kDesktopId; }
  std::string mimeapps_path() const { return root_ + "/config/mimeapps.list"; }

  // Starts this binary again with a filter that selects just the running test, waits for it to
  // end, and turns a failure in the child into one in the parent. The child's output is shown only
  // then.
  void run_in_child(const std::map<std::string, std::string>& extra = {}) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    g_autofree gchar* self = g_file_read_link("/proc/self/exe", nullptr);
    ASSERT_TRUE(self);
    g_auto(GStrv) env = g_get_environ();
    std::map<std::string, std::string> vars = {
        {kChildMarker, "1"},
        {"XDG_DATA_HOME", dir_path("/data")},
        {"XDG_CONFIG_HOME", dir_path("/config")},
        {"XDG_DATA_DIRS", dir_path("/system-data")},
        {"XDG_CONFIG_DIRS", dir_path("/system-config")},
        // Launching may look for the session bus and GVfs; neither may be reached.
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
        {"GIO_USE_VFS", "local"},
    };
    // insert() keeps keys that are already there, so extra can add variables but cannot replace
    // the marker or the folders set above.
    vars.insert(extra.begin(), extra.end());
    // g_environ_setenv() takes over the list and may return a reallocated one, so its result has
    // to be stored back.
    for (auto& [k, v] : vars) env = g_environ_setenv(env, k.c_str(), v.c_str(), TRUE);
    const gchar* argv[] = {self, filter.c_str(), nullptr};
    g_autofree gchar* out = nullptr;
    g_autofree gchar* err = nullptr;
    gint status = 0;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), env, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                             &status, &error))
        << error->message;
    // A successful spawn only says that the child ran. Its failed expectations show up in the exit
    // status, which is why that is checked separately.
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << out << err;
  }

  std::string root_;
};

TEST_F(SchemeRegistration, WritesTheEntryAndMakesItTheDefaultForEveryScheme) {
  if (in_child()) {
    const std::string handler = g_getenv("VORPIN_TEST_HANDLER");
    const std::string launched = g_getenv("VORPIN_TEST_LAUNCHED");
    // Written as it stands, the line break in the name would begin a new key line in the entry.
    // The parent checks that it comes back as part of the name and that no "Injected" key exists.
    auto r = register_scheme_handler({kIdentifier, "Vorpin\nInjected=1", handler, {"vorpin", "vorpin-dev"}});
    ASSERT_TRUE(r) << r.error();
    for (const char* scheme : {"vorpin", "vorpin-dev"}) {
      // GLib hands over a reference of its own here, so it is adopted and not counted up again.
      auto found = GRef<GAppInfo>::adopt(g_app_info_get_default_for_uri_scheme(scheme));
      ASSERT_TRUE(found) << scheme;
      EXPECT_STREQ(g_app_info_get_id(found.get()), kDesktopId);
    }
    // The desktop's own launch must find the program again through the quoting.
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(g_app_info_launch_default_for_uri(kLink, nullptr, &error)) << error->message;
    // The launch call does not wait for the program to do its work, so the file it writes is
    // polled for, up to ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(launched) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    EXPECT_EQ(read_file(launched), handler + "\n" + kLink + "\n");
    return;
  }

  // A folder name with what the Exec quoting has to get right. Not '%': the entry
  // writes it as "%%", as it must, but GLib looks for the program before expanding it.
  const std::string bin = root_ + "/bin \"q\" $HOME `x` \\z 'a' ;|&<>*?#()~";
  ASSERT_EQ(g_mkdir(bin.c_str(), 0700), 0);
  const std::string handler = bin + "/open-link";
  const std::string launched = root_ + "/launched";
  {
    std::ofstream script(handler);
    // The script prints its own path and then its arguments, one per line. It writes to a ".part"
    // file and renames it, so once the final name exists the content is complete and the waiting
    // child cannot read half of it.
    script << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << launched << ".part'\nmv '" << launched << ".part' '"
           << launched << "'\n";
  }
  ASSERT_EQ(chmod(handler.c_str(), 0700), 0);
  run_in_child({{"VORPIN_TEST_HANDLER", handler}, {"VORPIN_TEST_LAUNCHED", launched}});

  const std::string text = read_file(entry_path());
  // rfind() with position 0 matches only at the start, so nothing may come before the group
  // header.
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
  g_autoptr(GKeyFile) entry = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_data(entry, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) << text;
  auto get = [&](const char* key) {
    g_autofree gchar* v = g_key_file_get_string(entry, "Desktop Entry", key, nullptr);
    // A missing key gives a null pointer, which std::string must not be built from; the
    // placeholder also makes the failure readable.
    return std::string(v ? v : "<missing>");
  };
  EXPECT_EQ(get("Type"), "Application");
  EXPECT_EQ(get("Name"), "Vorpin\nInjected=1");
  EXPECT_FALSE(g_key_file_has_key(entry, "Desktop Entry", "Injected", nullptr));
  EXPECT_EQ(get("Exec"), desktop_exec_line(handler));
  EXPECT_EQ(get("MimeType"), "x-scheme-handler/vorpin;x-scheme-handler/vorpin-dev;");
  EXPECT_EQ(get("NoDisplay"), "true");
  EXPECT_EQ(get("Terminal"), "false");

  g_autoptr(GKeyFile) mimeapps = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(mimeapps, mimeapps_path().c_str(), G_KEY_FILE_NONE, nullptr));
  for (const char* type : {"x-scheme-handler/vorpin", "x-scheme-handler/vorpin-dev"}) {
    // The default lives in the user's mimeapps.list, apart from the entry, so both files have to
    // name the handler correctly for a link to open.
    g_autofree gchar* id = g_key_file_get_string(mimeapps, "Default Applications", type, nullptr);
    EXPECT_STREQ(id, kDesktopId) << type;
  }
}

TEST_F(SchemeRegistration, AnApplicationsFolderThatCannotBeMadeIsAnError) {
  if (in_child()) {
    auto r = register_scheme_handler({kIdentifier, "Vorpin", "/usr/bin/vorpin", {"vorpin"}});
    ASSERT_FALSE(r);
    // The error has to name the folder that could not be made.
    EXPECT_NE(r.error().find("/applications"), std::string::npos) << r.error();
    EXPECT_FALSE(GRef<GAppInfo>::adopt(g_app_info_get_default_for_uri_scheme("vorpin")));
    return;
  }
  // Tests run as root, whom permissions do not stop: a file where the folder goes does.
  std::ofstream(dir_path("/data/applications")) << "not a folder";
  run_in_child();
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_path("/data/applications")));
  // Without an entry no default may be recorded either, or the scheme would point at a desktop
  // file that does not exist.
  EXPECT_FALSE(std::filesystem::exists(mimeapps_path()));
}

TEST_F(SchemeRegistration, NamesThatWouldEscapeTheEntryOrItsFolderAreRefused) {
  if (in_child()) {
    // One bad scheme refuses the whole call, even beside a good one as in "vorpin" with "x;evil".
    // The semicolon separates items in the MimeType list, a line break would start another key,
    // and an empty list leaves nothing to register.
    for (const Args& schemes : {Args{}, Args{"vorpin", "x;evil"}, Args{"vorpin\nExec=/bin/sh"}, Args{"1vorpin"},
                                Args{""}, Args{"vor pin"}, Args{"x-scheme-handler/vorpin"}}) {
      // The brackets make empty names visible in a failure: the second case reads
      // "[vorpin][x;evil]" and the one with an empty scheme "[]".
      std::string shown;
      for (auto& s : schemes) shown += "[" + s + "]";
      EXPECT_FALSE(register_scheme_handler({kIdentifier, "Vorpin", "/usr/bin/vorpin", schemes})) << shown;
    }
    // The identifier becomes part of a file name, so a slash or a dot name could lead out of the
    // applications folder.
    for (const char* identifier : {"", ".", "..", "../evil", "a/b"})
      EXPECT_FALSE(register_scheme_handler({identifier, "Vorpin", "/usr/bin/vorpin", {"vorpin"}})) << identifier;
    return;
  }
  run_in_child();
  // The refusal has to come before the first write: not even the applications folder may have been
  // created.
  EXPECT_TRUE(std::filesystem::is_empty(dir_path("/data")));
  EXPECT_TRUE(std::filesystem::is_empty(dir_path("/config")));
}

}  // namespace
}  // namespace vorpin
