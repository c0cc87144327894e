// The HTTP client: answers as they come, no redirects, strict requests, and its limits.
#include "framework/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "http_test_server.h"

namespace vorpin {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;

std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

class HttpClientTest : public ::testing::Test {
 protected:
  // The order matters: the server runs on this runtime, so the runtime is built before it and
  // destroyed after it.
  Runtime runtime;
  LoopbackServer server{runtime};
  HttpClient client{"VorpinTest/1"};
};

TEST_F(HttpClientTest, ReturnsStatusHeadersAndBodyAndFollowsNoRedirect) {
  ASSERT_NE(server.port(), 0);
  // The two trailing flags of a route are chunked and hang.
  server.set("/a", {200, "hello", {{"X-Answer", "42"}}, false, false});
  server.set("/moved", {302, "", {{"Location", "/a"}}, false, false});
  // Sent without a length, so the client has to put the body together until the end is signalled.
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
  // The count is still the one request made directly above; following the redirect would have made
  // it two.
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
  // The count stays at the one valid PUT, which shows that the bad calls to this path failed
  // before anything was sent.
  EXPECT_EQ(server.seen("/put").size(), 1u);
}

TEST_F(HttpClientTest, RefusesBodiesOverTheCapWithOrWithoutLength) {
  server.set("/big", {200, std::string(100, 'x'), {}, false, false});
  server.set("/big-chunked", {200, std::string(100, 'x'), {}, true, false});
  HttpOptions options;
  // The bodies are 100 bytes, so a cap of 99 is exceeded by a single byte. "/big" announces its
  // length, while "/big-chunked" can only be caught by counting what arrives.
  options.max_body_bytes = 99;
  for (const char* path : {"/big", "/big-chunked"}) {
    auto r = client.get(server.url(path), options);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_NE(r.error().find("larger than 99 bytes"), std::string::npos) << r.error();
  }
  // The cap is inclusive: a body of exactly 100 bytes passes.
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
  // Far above the 300 ms limit, to leave room for a slow machine while still catching a call that
  // ignores the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  CancelToken cancel;
  // get() blocks this thread, so the cancelling has to come from another. The thread works on a
  // copy of the token, which relies on copies sharing one cancelled state.
  std::thread canceller([cancel]() mutable {
    std::this_thread::sleep_for(100ms);
    cancel.cancel();
  });
  auto cancelled = client.get(server.url("/hang"), {}, &cancel);
  // Joined before the assertions, because a failing ASSERT returns from the test and destroying a
  // thread that is still joinable ends the process.
  canceller.join();
  ASSERT_FALSE(cancelled.ok());
  EXPECT_NE(cancelled.error().find("cancelled"), std::string::npos) << cancelled.error();
}

// Closes the socket on each way out of the test, including the early return of a failed ASSERT. A
// negative value means there is nothing to close.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

TEST_F(HttpClientTest, ConnectLimitCoversTheTlsHandshake) {
  // Without TLS support an https call would fail for another reason than the time limit tested
  // here.
  if (!g_tls_backend_supports_tls(g_tls_backend_get_default())) GTEST_SKIP() << "no TLS backend";
  // A listener that never accepts: the kernel completes TCP, but no TLS answer ever comes.
  FdCloser listener{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  ASSERT_GE(listener.fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in addr is 0, so the kernel picks a free one; getsockname() below reads back which.
  ASSERT_EQ(::bind(listener.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener.fd, 4), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);

  HttpOptions options;
  options.connect_timeout = 300ms;
  auto r = client.get("https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/", options);
  ASSERT_FALSE(r.ok());
  // TCP has connected by then, so the limit must keep running until the TLS handshake is done for
  // this message to appear.
  EXPECT_NE(r.error().find("Could not connect to 127.0.0.1 within 300 ms"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace vorpin
