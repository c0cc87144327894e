#include "framework/plugins/updater.h"

#include <arpa/inet.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "../unit/minisign_signer.h"
#include "framework/gobject.h"
#include "framework/http_client.h"
#include "framework/runtime.h"

namespace vorpin {
namespace {

using namespace std::chrono_literals;
using test::TestSigner;
using updater::UpdaterPlugin;
using updater::UpdaterSettings;
namespace fs = std::filesystem;

// ---- a loopback HTTP server on a worker of its own ----

struct Route {
  unsigned status = 200;
  std::string body;
  std::map<std::string, std::string> headers;
  bool chunked = false;  // no Content-Length
  bool hang = false;     // never answers
};

struct Seen {
  std::string path, method, body, user_agent, probe;
};

struct Routes {
  std::mutex mu;
  std::map<std::string, Route> routes;
  std::vector<Seen> seen;
};

void serve(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
  auto& routes = *static_cast<Routes*>(data);
  Route route{404, "not here", {}, false, false};
  {
    std::lock_guard lock(routes.mu);
    auto* request_headers = soup_server_message_get_request_headers(msg);
    auto* ua = soup_message_headers_get_one(request_headers, "User-Agent");
    auto* probe = soup_message_headers_get_one(request_headers, "X-Probe");
    GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(msg));
    gsize size = 0;
    auto* bytes = static_cast<const char*>(g_bytes_get_data(body, &size));
    routes.seen.push_back({path, soup_server_message_get_method(msg), std::string(bytes ? bytes : "", size),
                           ua ? ua : "", probe ? probe : ""});
    g_bytes_unref(body);
    if (auto it = routes.routes.find(path); it != routes.routes.end()) route = it->second;
  }
  if (route.hang) {
    soup_server_message_pause(msg);
    return;
  }
  soup_server_message_set_status(msg, route.status, nullptr);
  auto* headers = soup_server_message_get_response_headers(msg);
  for (auto& [name, value] : route.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
  if (route.chunked) {
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    auto* body = soup_server_message_get_response_body(msg);
    soup_message_body_append(body, SOUP_MEMORY_COPY, route.body.data(), route.body.size());
    soup_message_body_complete(body);
  } else {
    soup_server_message_set_response(msg, "application/octet-stream", SOUP_MEMORY_COPY, route.body.data(),
                                     route.body.size());
  }
}

class LoopbackServer {
 public:
  explicit LoopbackServer(Runtime& runtime) {
    auto [tx, rx] = oneshot<uint16_t>();
    task_ = runtime.spawn_loop([routes = routes_, tx = std::move(tx), server = GRef<SoupServer>()](
                                   GMainContext*, const CancelToken&) mutable -> bool {
      server = GRef<SoupServer>::adopt(soup_server_new(nullptr, nullptr));
      soup_server_add_handler(server.get(), nullptr, serve, routes.get(), nullptr);
      GError* error = nullptr;
      if (!soup_server_listen_local(server.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        g_error_free(error);
        return false;
      }
      GSList* uris = soup_server_get_uris(server.get());
      uint16_t port = uris ? static_cast<uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data))) : 0;
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
      std::move(tx).send(port);
      return true;
    });
    if (rx.wait(10s) == OneShotReceiver<uint16_t>::Status::value) port_ = rx.take().value_or(0);
  }
  ~LoopbackServer() {
    task_.abort();
    task_.join_for(10s);
  }
  uint16_t port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  void set(const std::string& path, Route route) {
    std::lock_guard lock(routes_->mu);
    routes_->routes[path] = std::move(route);
  }
  std::vector<Seen> seen(const std::string& path) const {
    std::lock_guard lock(routes_->mu);
    std::vector<Seen> out;
    for (auto& s : routes_->seen)
      if (s.path == path) out.push_back(s);
    return out;
  }

 private:
  std::shared_ptr<Routes> routes_ = std::make_shared<Routes>();
  TaskHandle task_;
  uint16_t port_ = 0;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& path, const std::string& content, fs::perms mode) {
  std::ofstream(path, std::ios::binary) << content;
  fs::permissions(path, mode);
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// ---- the HTTP client ----

class HttpClientTest : public ::testing::Test {
 protected:
  Runtime runtime;
  LoopbackServer server{runtime};
  HttpClient client{"VorpinTest/1"};
};

TEST_F(HttpClientTest, ReturnsStatusHeadersAndBodyAndFollowsNoRedirect) {
  ASSERT_NE(server.port(), 0);
  server.set("/a", {200, "hello", {{"X-Answer", "42"}}, false, false});
  server.set("/moved", {302, "", {{"Location", "/a"}}, false, false});
  server.set("/chunked", {201, std::string(200'000, 'c'), {}, true, false});

  auto a = client.get(server.url("/a"));
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a->status, 200u);
  EXPECT_EQ(std::string(a->body.begin(), a->body.end()), "hello");
  EXPECT_EQ(a->headers["x-answer"], "42");  // names come lower-cased
  EXPECT_EQ(server.seen("/a").at(0).user_agent, "VorpinTest/1");

  auto moved = client.get(server.url("/moved"));
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(moved->status, 302u);
  EXPECT_EQ(moved->headers["location"], "/a");
  EXPECT_EQ(server.seen("/a").size(), 1u) << "the redirect was followed";

  auto chunked = client.get(server.url("/chunked"));
  ASSERT_TRUE(chunked.ok()) << chunked.error();
  EXPECT_EQ(chunked->status, 201u);
  EXPECT_EQ(chunked->body.size(), 200'000u);
}

TEST_F(HttpClientTest, SendsMethodHeadersAndBody) {
  server.set("/put", {204, "", {}, false, false});
  auto body = bytes_of("payload bytes");
  auto r = client.request("PUT", server.url("/put"), {{"X-Probe", "p1"}, {"Content-Type", "text/plain"}}, body, {});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 204u);
  auto seen = server.seen("/put");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "PUT");
  EXPECT_EQ(seen[0].body, "payload bytes");
  EXPECT_EQ(seen[0].probe, "p1");

  // Nothing that could split or smuggle a request reaches the wire.
  EXPECT_FALSE(client.request("GET", server.url("/put"), {{"X-Probe", "a\r\nX-Evil: 1"}}, {}, {}).ok());
  EXPECT_FALSE(client.request("GET", server.url("/put"), {{"Bad Name", "v"}}, {}, {}).ok());
  EXPECT_FALSE(client.request("GE T", server.url("/put"), {}, {}, {}).ok());
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "not a url", ""})
    EXPECT_FALSE(client.get(url).ok()) << url;
  EXPECT_EQ(server.seen("/put").size(), 1u);
}

TEST_F(HttpClientTest, RefusesBodiesOverTheCapWithOrWithoutLength) {
  server.set("/big", {200, std::string(100, 'x'), {}, false, false});
  server.set("/big-chunked", {200, std::string(100, 'x'), {}, true, false});
  HttpOptions options;
  options.max_body_bytes = 99;
  for (const char* path : {"/big", "/big-chunked"}) {
    auto r = client.get(server.url(path), options);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_NE(r.error().find("larger than 99 bytes"), std::string::npos) << r.error();
  }
  options.max_body_bytes = 100;
  EXPECT_TRUE(client.get(server.url("/big-chunked"), options).ok());
}

TEST_F(HttpClientTest, TimeLimitAndCancellationEndAHangingCall) {
  server.set("/hang", {200, "", {}, false, true});
  HttpOptions options;
  options.total_timeout = 300ms;
  auto start = std::chrono::steady_clock::now();
  auto r = client.get(server.url("/hang"), options);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("took longer than 300 ms"), std::string::npos) << r.error();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  CancelToken cancel;
  std::thread canceller([cancel]() mutable {
    std::this_thread::sleep_for(100ms);
    cancel.cancel();
  });
  auto cancelled = client.get(server.url("/hang"), {}, &cancel);
  canceller.join();
  ASSERT_FALSE(cancelled.ok());
  EXPECT_NE(cancelled.error().find("cancelled"), std::string::npos) << cancelled.error();
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

TEST_F(HttpClientTest, ConnectLimitCoversTheTlsHandshake) {
  if (!g_tls_backend_supports_tls(g_tls_backend_get_default())) GTEST_SKIP() << "no TLS backend";
  // A listener that never accepts: the kernel completes TCP, but no TLS answer ever comes.
  FdCloser listener{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  ASSERT_GE(listener.fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener.fd, 4), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);

  HttpOptions options;
  options.connect_timeout = 300ms;
  auto r = client.get("https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/", options);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("Could not connect to 127.0.0.1 within 300 ms"), std::string::npos) << r.error();
}

// ---- the updater ----

constexpr const char* kInstalled = "old program\x7f" "ELF";

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(server.port(), 0);
    char tmpl[] = "/tmp/vorpin-updater-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    installed = dir / "vorpin";
    write_file(installed, kInstalled, fs::perms::owner_read | fs::perms::owner_write);
    for (size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 131 + 7);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::unique_ptr<UpdaterPlugin> plugin(const std::string& version = "1.0.35",
                                        std::vector<std::string> endpoints = {}) {
    if (endpoints.empty()) endpoints = {server.url("/latest.json")};
    auto p = std::make_unique<UpdaterPlugin>(
        UpdaterSettings{std::move(endpoints), signer.public_key_setting(), "linux-x86_64", installed.string()});
    auto configured = p->configure(version);
    EXPECT_TRUE(configured.ok()) << configured.error();
    return p;
  }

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

  void expect_untouched() {
    EXPECT_EQ(read_file(installed), kInstalled);
    EXPECT_EQ(fs::status(installed).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"vorpin"});
  }

  Runtime runtime;
  LoopbackServer server{runtime};
  TestSigner signer;
  fs::path dir, installed;
  std::string package = std::string(300'000, '\0');
};

TEST_F(UpdaterTest, OffersOnlyANewerVersion) {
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
  for (unsigned status : {404u, 500u, 204u, 302u}) {
    server.set("/latest.json", {status, "", {{"Location", "/good.json"}}, false, false});
    auto r = updater->check(nullptr);
    ASSERT_FALSE(r.ok()) << status;
    EXPECT_NE(r.error().find("status " + std::to_string(status)), std::string::npos) << r.error();
  }
  EXPECT_TRUE(server.seen("/good.json").empty()) << "a redirect was followed";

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
  again.signature = signer.sign(next);
  server.set("/vorpin-1.0.36", {200, next, {}, false, false});
  ASSERT_TRUE(updater->download_and_install(again, nullptr, nullptr).ok());
  EXPECT_EQ(read_file(installed), next);
}

TEST_F(UpdaterTest, BadPackagesLeaveTheInstalledProgramAsItWas) {
  auto updater = plugin();
  std::string tampered = package;
  tampered[150'000] ^= 1;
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
    EXPECT_FALSE(p.check(nullptr).ok()) << c.what << ": an unconfigured updater must not check";
  }

  // No install path: the running program itself.
  UpdaterPlugin self({{"https://app.example.com/desktop/updates/latest.json"}, signer.public_key_setting(), "linux-x86_64", ""});
  ASSERT_TRUE(self.configure("1.0.35").ok());
  EXPECT_EQ(self.install_path(), fs::canonical("/proc/self/exe").string());
  EXPECT_EQ(self.name(), "updater");
}

}  // namespace
}  // namespace vorpin
