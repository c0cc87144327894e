/*
 * An HttpSession is run against a raw TCP server in the same process, so a test can decide what an
 * answer looks like, how late it comes and where it breaks off. The helper send() blocks until the
 * session's callback delivers an outcome; the test that ends a session uses the callback directly,
 * because it has to act while the call is open. On the server one thread accepts, and each
 * connection gets a thread that handles its requests in turn. The connection count therefore shows
 * whether a socket was reused.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/http_client.h"
#include "framework/oneshot.h"

namespace vorpin {
namespace {

using namespace std::chrono_literals;

struct Received {
  // Counted from 1 in the order of accepting.
  int connection = 0;
  std::string head;  // request line and headers, lower-cased names
  std::string body;
};

// A plain TCP server that reads whole requests and answers with what `respond`
// writes to the socket itself, so an answer can stop anywhere.
class RawServer {
 public:
  using Respond = std::function<void(int fd, const Received&)>;

  // The socket is listening and the port is known before the thread starts, so url() can be used
  // as soon as the constructor returns.
  explicit RawServer(Respond respond) : respond_(std::move(respond)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { accept_loop(); });
  }
  // The accepting thread is joined first, because it is the one that adds to connections_; after
  // that the list can be walked without a lock. The joins also wait for a respond_ call that is
  // still sleeping. The listener is closed last, when no thread can poll its number any more.
  ~RawServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    for (auto& t : connections_) t.join();
    ::close(fd_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<Received> received() {
    std::lock_guard lock(mu_);
    return received_;
  }
  int connections() const { return accepted_.load(); }

 private:
  void accept_loop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms timeout makes the loop look at stop_ regularly even when no one connects.
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      int n = ++accepted_;
      connections_.emplace_back([this, c, n] { serve(c, n); });
    }
  }
  // Handles one request after another on the same socket. Bytes read beyond the current request
  // stay in the buffer and become the start of the next one.
  void serve(int c, int n) {
    std::string buffer;
    char chunk[65536];
    for (;;) {
      auto end = buffer.find("\r\n\r\n");
      while (end == std::string::npos) {
        pollfd p{c, POLLIN, 0};
        if (stop_ || ::poll(&p, 1, 50) < 0) return (void)::close(c);
        // A timeout leaves revents at 0, which leads back to the check of stop_.
        if (!(p.revents & POLLIN)) continue;
        auto got = ::recv(c, chunk, sizeof chunk, 0);
        if (got <= 0) return (void)::close(c);
        buffer.append(chunk, static_cast<size_t>(got));
        end = buffer.find("\r\n\r\n");
      }
      Received r;
      r.connection = n;
      r.head = buffer.substr(0, end);
      // This lowers the whole head, so method, path and header values are in lower case too, and
      // tests have to search for "put /o", not "PUT /o".
      std::transform(r.head.begin(), r.head.end(), r.head.begin(), [](unsigned char ch) { return std::tolower(ch); });
      // The four extra characters are the two line ends that close the head.
      buffer.erase(0, end + 4);
      size_t length = 0;
      // The name with its colon and space is 16 characters long, and stoul() stops at the line end
      // behind the digits. Without the header the length stays 0 and the body is empty.
      if (auto at = r.head.find("content-length: "); at != std::string::npos) length = std::stoul(r.head.substr(at + 16));
      while (buffer.size() < length) {
        auto got = ::recv(c, chunk, sizeof chunk, 0);
        if (got <= 0) return (void)::close(c);
        buffer.append(chunk, static_cast<size_t>(got));
      }
      r.body = buffer.substr(0, length);
      buffer.erase(0, length);
      {
        // Recorded before the answer is written, so a client that has its answer will find the
        // request in received(). The lock is released before respond_, which may sleep for
        // seconds.
        std::lock_guard lock(mu_);
        received_.push_back(r);
      }
      respond_(c, r);
    }
  }

  Respond respond_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
  std::vector<std::thread> connections_;
  std::mutex mu_;
  std::vector<Received> received_;
};

// send() may accept only part of the text, hence the loop. MSG_NOSIGNAL turns a closed peer into
// an error instead of a signal that would end the test process; the rest of the text is then
// dropped.
void write_all(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    auto n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

HttpOutcome send(HttpSession& session, HttpRequest request, HttpOptions options = {}) {
  auto [tx, rx] = oneshot<HttpOutcome>();
  // Held by a shared pointer, the sender leaves the callback copyable whatever the sender itself
  // allows.
  auto shared = std::make_shared<OneShotSender<HttpOutcome>>(std::move(tx));
  session.send(std::move(request), std::move(options), [shared](HttpOutcome o) { std::move(*shared).send(std::move(o)); });
  // If the callback never comes, the test fails after 30 seconds instead of hanging, and an empty
  // outcome is returned.
  EXPECT_EQ(rx.wait(30s), OneShotReceiver<HttpOutcome>::Status::value);
  return rx.take().value_or(HttpOutcome{});
}

HttpRequest put(const std::string& url, std::string body, std::string range) {
  return HttpRequest{"PUT", url, {{"Content-Range", std::move(range)}}, std::vector<uint8_t>(body.begin(), body.end())};
}

// An empty user agent and no content decoding keep the session from adding headers for these,
// which the first test's list of allowed names relies on. A failed start returns null.
std::unique_ptr<HttpSession> bare_session() {
  HttpSessionOptions options;
  options.user_agent = "";
  options.decode_content = false;
  auto made = HttpSession::start(options);
  EXPECT_TRUE(made.ok());
  return made ? std::move(*made) : nullptr;
}

TEST(HttpSessionTest, ReusesOneConnectionAndSendsOnlyWhatItWasGiven) {
  RawServer server([](int fd, const Received&) {
    // The Content-Length tells the client where the answer ends, so the connection can carry the
    // next request. The Location is there to show that this 308 is handed back and not followed.
    write_all(fd, "HTTP/1.1 308 Resume Incomplete\r\nRange: bytes=0-4\r\nLocation: /elsewhere\r\nContent-Length: 3\r\n\r\nabc");
  });
  auto session = bare_session();
  for (int i = 0; i < 3; ++i) {
    auto o = send(*session, put(server.url("/o?upload_id=x"), "hello", "bytes 0-4/10"));
    ASSERT_TRUE(o.ok()) << o.failure->message;
    EXPECT_EQ(o.response.status, 308u);
    EXPECT_EQ(o.response.headers["range"], "bytes=0-4");
  }
  auto seen = server.received();
  ASSERT_EQ(seen.size(), 3u) << "a redirect was followed";
  EXPECT_EQ(server.connections(), 1);
  for (auto& r : seen) {
    EXPECT_EQ(r.body, "hello");
    EXPECT_EQ(r.head.rfind("put /o?upload_id=x http/1.1\r\n", 0), 0u) << r.head;
    // Only what HTTP itself needs besides the range.
    std::vector<std::string> names;
    // Each header name lies between a line end and the next colon. With a line end at 10 and
    // "host:" behind it, the colon is at 16 and the name has 16 - 10 - 2 = 4 characters. The last
    // header has no line end after it, which ends the loop.
    for (size_t at = r.head.find("\r\n"); at != std::string::npos; at = r.head.find("\r\n", at + 2))
      names.push_back(r.head.substr(at + 2, r.head.find(':', at) - at - 2));
    std::sort(names.begin(), names.end());
    std::vector<std::string> allowed = {"connection", "content-length", "content-range", "host"};
    for (auto& name : names) EXPECT_NE(std::find(allowed.begin(), allowed.end(), name), allowed.end()) << name;
    EXPECT_NE(r.head.find("content-range: bytes 0-4/10"), std::string::npos);
  }
}

TEST(HttpSessionTest, TellsAFailureBeforeTheHeadFromOneInTheBody) {
  // "/closed" hangs up without a byte of answer. Other paths promise 100 bytes and send 10, so the
  // head is complete and the body is not.
  RawServer server([](int fd, const Received& r) {
    if (r.head.find("/closed") != std::string::npos) {
      ::shutdown(fd, SHUT_RDWR);
    } else {
      write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b");
      ::shutdown(fd, SHUT_RDWR);
    }
  });
  auto session = bare_session();
  auto closed = send(*session, put(server.url("/closed?upload_id=secret-id"), "x", "bytes 0-0/1"));
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.failure->stage, HttpStage::head);
  // The message may not repeat the query of the address, since an upload id there works like a key
  // to the upload.
  EXPECT_EQ(closed.failure->message.find("secret-id"), std::string::npos) << closed.failure->message;

  HttpOptions options;
  options.keep_body = false;
  auto cut = send(*session, put(server.url("/cut"), "x", "bytes 0-0/1"), options);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.failure->stage, HttpStage::body);
  // The status that arrived before the break stays readable beside the failure.
  EXPECT_EQ(cut.response.status, 200u);
}

TEST(HttpSessionTest, TheConnectLimitCoversTheTlsHandshakeAndTheTotalLimitTheBody) {
  // A listener that never accepts: TCP completes in the kernel, no TLS answer ever comes.
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  auto session = bare_session();
  HttpOptions options;
  options.connect_timeout = 300ms;
  auto start = std::chrono::steady_clock::now();
  auto stalled = send(*session, put("https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/", "x", "bytes 0-0/1"),
                      options);
  ::close(listener);
  ASSERT_FALSE(stalled.ok());
  // A stalled handshake counts as a failure before the head, so no answer can have begun.
  EXPECT_EQ(stalled.failure->stage, HttpStage::head);
  EXPECT_NE(stalled.failure->message.find("within 300 ms"), std::string::npos) << stalled.failure->message;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  // A head that comes and a body that never ends: the total limit ends it in the body.
  RawServer slow([](int fd, const Received&) {
    write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsome");
    // Three times the limit of 500 ms, so the client's limit ends the call and not the server.
    std::this_thread::sleep_for(1500ms);
  });
  HttpOptions total;
  total.total_timeout = 500ms;
  total.keep_body = false;
  auto hung = send(*session, put(slow.url("/"), "x", "bytes 0-0/1"), total);
  ASSERT_FALSE(hung.ok());
  EXPECT_EQ(hung.failure->stage, HttpStage::body);
  EXPECT_NE(hung.failure->message.find("took longer than 500 ms"), std::string::npos) << hung.failure->message;
}

TEST(HttpSessionTest, ASlowUploadOnAReusedConnectionIsNotCutByTheConnectLimit) {
  RawServer server([](int fd, const Received&) {
    std::this_thread::sleep_for(3s);  // longer than the connect limit below
    write_all(fd, "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n");
  });
  auto session = bare_session();
  HttpOptions options;
  // Room for the first connection on a loaded machine, still well under the answer's wait.
  options.connect_timeout = 2s;
  // The first round opens the connection and the second reuses it. Both wait 3 s for an answer
  // under a 2 s connect limit, so that limit must stop counting once connected.
  for (int i = 0; i < 2; ++i) {
    auto o = send(*session, put(server.url("/"), "abc", "bytes 0-2/3"), options);
    ASSERT_TRUE(o.ok()) << o.failure->message;
    EXPECT_EQ(o.response.status, 201u);
  }
  EXPECT_EQ(server.connections(), 1);
}

TEST(HttpSessionTest, EndingTheSessionAnswersCallsInFlight) {
  // Nothing is written for 2 s, so the call is still open when the session is destroyed after
  // about 200 ms.
  RawServer server([](int, const Received&) { std::this_thread::sleep_for(2s); });
  auto session = bare_session();
  auto [tx, rx] = oneshot<HttpOutcome>();
  auto shared = std::make_shared<OneShotSender<HttpOutcome>>(std::move(tx));
  session->send(put(server.url("/"), "x", "bytes 0-0/1"), {}, [shared](HttpOutcome o) { std::move(*shared).send(std::move(o)); });
  std::this_thread::sleep_for(200ms);
  session.reset();
  // The callback has to be run with a failure; merely dropping it would not give the value status.
  ASSERT_EQ(rx.wait(5s), OneShotReceiver<HttpOutcome>::Status::value);
  EXPECT_FALSE(rx.take()->ok());
}

}  // namespace
}  // namespace vorpin
