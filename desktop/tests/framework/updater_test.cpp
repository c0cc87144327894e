/*
 * Drives the updater end to end against a loopback HTTP server and a throwaway program file in a
 * temporary directory. The fixture gives each test its own server, signing key, installed file and
 * package bytes; a test then publishes answers on the server, builds a configured updater and
 * calls check, download_and_install or both. Signatures are made at run time over the exact bytes
 * served, so changing the package means signing again. Failures are told apart by a fragment of
 * the error text, and the installed file, its mode and its directory listing show whether anything
 * on disk changed.
 */
#include "framework/plugins/updater.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "../unit/minisign_signer.h"
#include "http_test_server.h"

namespace vorpin {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::TestSigner;
using updater::UpdaterPlugin;
using updater::UpdaterSettings;
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so comparing with non-empty content also
// catches a missing file.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream is closed at the end of its statement, so the content is on disk before the
// mode changes. Setting the mode explicitly keeps the umask from affecting the result.
void write_file(const fs::path& path, const std::string& content, fs::perms mode) {
  std::ofstream(path, std::ios::binary) << content;
  fs::permissions(path, mode);
}

// Sorted because directory iteration has no defined order. Dot files are listed too, so a hidden
// leftover would show.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The literal is split because a hex escape takes as many hex digits as follow: joined up, the E
// would become part of the escape.
constexpr const char* kInstalled = "old program\x7f" "ELF";

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(server.port(), 0);
    // mkdtemp writes the generated name over the X characters, so this must be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/vorpin-updater-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    installed = dir / "vorpin";
    // Mode 0600 differs from the 0755 a successful install leaves, so the mode alone tells whether
    // the file was replaced.
    write_file(installed, kInstalled, fs::perms::owner_read | fs::perms::owner_write);
    // Truncation to a byte gives 7, 138, 13 and so on; as 131 is odd, all 256 values occur,
    // including zero bytes that would cut short any handling as a C string.
    for (size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 131 + 7);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Returns an updater that has already been through configure. A failure there is reported with
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  std::unique_ptr<UpdaterPlugin> plugin(const std::string& version = "1.0.35",
                                        std::vector<std::string> endpoints = {}) {
    // The default is filled in here since a default argument cannot use the server member, whose
    // port is known only at run time.
    if (endpoints.empty()) endpoints = {server.url("/latest.json")};
    auto p = std::make_unique<UpdaterPlugin>(
        UpdaterSettings{std::move(endpoints), signer.public_key_setting(), "linux-x86_64", installed.string()});
    auto configured = p->configure(version);
    EXPECT_TRUE(configured.ok()) << configured.error();
    return p;
  }

  // The signature text is base64-encoded once more for the manifest; check hands it back decoded.
  // With no url, version 1.0.36 points at /vorpin-1.0.36 on the test server.
  std::string manifest(const std::string& version, const std::string& signature, const std::string& url = "") {
    nlohmann::json j = {
        {"version", version},
        {"notes", "Notes for " + version},
        {"pub_date", "2026-12-01T10:00:00Z"},
        {"platforms",
         {{"linux-x86_64",
           {{"signature", base64(TestSigner::as_span(signature))},
            {"url", url.empty() ? server.url("/vorpin-" + version) : url}}}}}};
    return j.dump();
  }

  // The listing matters as much as the content: a partial download left beside the program would
  // pass the first two checks.
  void expect_untouched() {
    EXPECT_EQ(read_file(installed), kInstalled);
    EXPECT_EQ(fs::status(installed).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"vorpin"});
  }

  Runtime runtime;
  // Must stay declared after runtime, which it is built from, so that it is also destroyed first.
  LoopbackServer server{runtime};
  TestSigner signer;
  fs::path dir, installed;
  // Written with parentheses because braces would select the list-of-characters constructor.
  std::string package = std::string(300'000, '\0');
};

TEST_F(UpdaterTest, OffersOnlyANewerVersion) {
  // 1.1.0-beta.1 counts as newer than 1.0.35 because the minor number decides before the
  // pre-release tag is considered.
  struct Case {
    const char* offered;
    bool update;
  } cases[] = {{"1.0.36", true}, {"1.0.35", false}, {"1.0.34", false}, {"1.1.0-beta.1", true}};
  auto updater = plugin("1.0.35");
  for (auto& c : cases) {
    std::string signature = signer.sign(package);
    server.set("/latest.json", {200, manifest(c.offered, signature), {}, false, false});
    auto r = updater->check(nullptr);
    ASSERT_TRUE(r.ok()) << c.offered << ": " << r.error();
    // Having no update is a success holding an empty optional, not an error, hence the two
    // separate assertions.
    ASSERT_EQ(r->has_value(), c.update) << c.offered;
    if (c.update) {
      EXPECT_EQ((*r)->version, c.offered);
      EXPECT_EQ((*r)->url, server.url(std::string("/vorpin-") + c.offered));
      EXPECT_EQ((*r)->signature, signature);
      EXPECT_EQ((*r)->notes, std::string("Notes for ") + c.offered);
    }
  }
  EXPECT_EQ(server.seen("/latest.json").back().user_agent, "Vorpin/1.0.35");
}

TEST_F(UpdaterTest, ManifestAnswersOtherThanOkAreErrorsNamingTheStatus) {
  server.set("/good.json", {200, manifest("1.0.36", signer.sign(package)), {}, false, false});
  auto updater = plugin();
  // 204 and 302 are included because neither is a server failure, yet neither delivers a manifest.
  // The Location target holds a valid newer manifest, so following the redirect would turn the
  // error into an offer.
  for (unsigned status : {404u, 500u, 204u, 302u}) {
    server.set("/latest.json", {status, "", {{"Location", "/good.json"}}, false, false});
    auto r = updater->check(nullptr);
    ASSERT_FALSE(r.ok()) << status;
    EXPECT_NE(r.error().find("status " + std::to_string(status)), std::string::npos) << r.error();
  }
  EXPECT_TRUE(server.seen("/good.json").empty()) << "a redirect was followed";

  // A 200 status is not enough; the body must also parse as a manifest.
  server.set("/latest.json", {200, "<html>maintenance</html>", {}, false, false});
  EXPECT_FALSE(updater->check(nullptr).ok());
}

TEST_F(UpdaterTest, LaterEndpointsStandInForAFailingOne) {
  server.set("/down.json", {503, "", {}, false, false});
  server.set("/latest.json", {200, manifest("1.0.36", signer.sign(package)), {}, false, false});
  auto updater = plugin("1.0.35", {server.url("/down.json"), server.url("/latest.json")});
  auto r = updater->check(nullptr);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->has_value());
  // Exactly one request shows that the failing endpoint was tried first and not retried.
  EXPECT_EQ(server.seen("/down.json").size(), 1u);
}

TEST_F(UpdaterTest, PlainHttpPackagesAreRefusedExceptOnThisMachine) {
  auto updater = plugin();
  server.set("/latest.json",
             {200, manifest("1.0.36", signer.sign(package), "http://updates.example.com/vorpin"), {}, false, false});
  auto r = updater->check(nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("https"), std::string::npos) << r.error();
  // A host that merely starts like a loopback address is not one.
  UpdateInfo info;
  // Passed straight to download_and_install, which has to check the address itself because check
  // never saw it. The signature is valid, so the refusal rests on the address.
  info.url = "http://127.example.com/vorpin";
  info.signature = signer.sign(package);
  auto lookalike = updater->download_and_install(info, nullptr, nullptr);
  ASSERT_FALSE(lookalike.ok());
  EXPECT_NE(lookalike.error().find("https"), std::string::npos) << lookalike.error();
  expect_untouched();
}

TEST_F(UpdaterTest, InstallingReplacesTheProgramAtomically) {
  server.set("/latest.json", {200, manifest("1.0.36", signer.sign(package)), {}, false, false});
  server.set("/vorpin-1.0.36", {200, package, {}, false, false});
  auto updater = plugin();
  auto offered = updater->check(nullptr);
  ASSERT_TRUE(offered.ok() && offered->has_value()) << (offered.ok() ? "not offered" : offered.error());

  // A process running the old program keeps reading the old file.
  std::ifstream running(installed, std::ios::binary);
  uint64_t last_done = 0;
  std::optional<uint64_t> last_total;
  auto r = updater->download_and_install(
      **offered,
      [&](uint64_t done, std::optional<uint64_t> total) {
        EXPECT_GE(done, last_done);
        last_done = done;
        last_total = total;
      },
      nullptr);
  ASSERT_TRUE(r.ok()) << r.error();

  EXPECT_EQ(read_file(installed), package);
  // The new file gets 0755 rather than inheriting the old 0600, so it can be executed.
  EXPECT_EQ(fs::status(installed).permissions() & fs::perms::mask,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                fs::perms::others_exec);
  EXPECT_EQ(entries(dir), std::vector<std::string>{"vorpin"});
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(running), {}), kInstalled);
  EXPECT_EQ(last_done, package.size());
  EXPECT_EQ(last_total, package.size());

  // Installing again works on the path resolved at start, not on a deleted file.
  std::string next = package + "v2";
  UpdateInfo again = **offered;
  // The first signature covers the 300,000-byte package, not these 300,002 bytes, so reusing it
  // would fail verification.
  again.signature = signer.sign(next);
  server.set("/vorpin-1.0.36", {200, next, {}, false, false});
  ASSERT_TRUE(updater->download_and_install(again, nullptr, nullptr).ok());
  EXPECT_EQ(read_file(installed), next);
}

TEST_F(UpdaterTest, BadPackagesLeaveTheInstalledProgramAsItWas) {
  auto updater = plugin();
  std::string tampered = package;
  tampered[150'000] ^= 1;
  // The error fragment pins down which check refused. A fresh signer has another key id, while the
  // impostor shares ours, so only verifying the signature itself can catch it. The empty package
  // is correctly signed, leaving its emptiness as the sole reason to refuse.
  struct Case {
    const char* what;
    unsigned status;
    std::string body;
    std::string signature;
    const char* error;
  } cases[] = {
      {"tampered package", 200, tampered, signer.sign(package), "does not match"},
      {"signed by another key", 200, package, TestSigner().sign(package), "another key"},
      {"another secret key with our key id", 200, package, signer.impostor().sign(package), "does not match"},
      {"signature not minisign", 200, package, "signature", "not a minisign signature"},
      {"missing package", 404, "", signer.sign(std::string()), "status 404"},
      {"empty package", 200, "", signer.sign(std::string()), "empty"},
  };
  for (auto& c : cases) {
    server.set("/pkg", {c.status, c.body, {}, false, false});
    UpdateInfo info;
    info.version = "1.0.36";
    info.url = server.url("/pkg");
    info.signature = c.signature;
    auto r = updater->download_and_install(info, nullptr, nullptr);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.what << ": " << r.error();
    expect_untouched();
  }
}

TEST_F(UpdaterTest, AFailedReplacementLeavesNoTemporaryFile) {
  // A folder where the program should be: writing succeeds, the rename cannot.
  fs::remove(installed);
  // A regular file cannot be renamed over a directory, so the failure comes after the download and
  // verification have succeeded.
  fs::create_directory(installed);
  write_file(installed / "inside", "x", fs::perms::owner_read | fs::perms::owner_write);
  server.set("/pkg", {200, package, {}, false, false});
  auto updater = plugin();
  UpdateInfo info;
  info.url = server.url("/pkg");
  info.signature = signer.sign(package);
  auto r = updater->download_and_install(info, nullptr, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("Cannot replace"), std::string::npos) << r.error();
  EXPECT_EQ(entries(dir), std::vector<std::string>{"vorpin"});
  EXPECT_EQ(entries(installed), std::vector<std::string>{"inside"});
}

TEST_F(UpdaterTest, ConfigurationFaultsStopStartUp) {
  // Each case spoils one setting and keeps the others valid, so the refusal can be put down to
  // that setting.
  struct Case {
    const char* what;
    UpdaterSettings settings;
    std::string version;
  } cases[] = {
      {"key not base64", {{server.url("/latest.json")}, "not a key", "linux-x86_64", installed.string()}, "1.0.35"},
      {"key file itself", {{server.url("/latest.json")}, signer.public_key_file(), "linux-x86_64", installed.string()},
       "1.0.35"},
      {"bad version", {{server.url("/latest.json")}, signer.public_key_setting(), "linux-x86_64", installed.string()},
       "1.0"},
      {"no endpoint", {{}, signer.public_key_setting(), "linux-x86_64", installed.string()}, "1.0.35"},
      {"plain http endpoint",
       {{"http://updates.example.com/latest.json"}, signer.public_key_setting(), "linux-x86_64", installed.string()},
       "1.0.35"},
      {"missing program",
       {{server.url("/latest.json")}, signer.public_key_setting(), "linux-x86_64", (dir / "absent").string()},
       "1.0.35"},
  };
  for (auto& c : cases) {
    UpdaterPlugin p(c.settings);
    EXPECT_FALSE(p.configure(c.version).ok()) << c.what;
    // A failed configure must leave the object refusing to work, not half set up.
    EXPECT_FALSE(p.check(nullptr).ok()) << c.what << ": an unconfigured updater must not check";
  }

  // No install path: the running program itself.
  UpdaterPlugin self({{"https://app.example.com/desktop/updates/latest.json"}, signer.public_key_setting(), "linux-x86_64", ""});
  ASSERT_TRUE(self.configure("1.0.35").ok());
  // The resolved path is this test binary, so the test stops at configure: an install here would
  // replace it.
  EXPECT_EQ(self.install_path(), fs::canonical("/proc/self/exe").string());
  EXPECT_EQ(self.name(), "updater");
}

}  // namespace
}  // namespace vorpin
