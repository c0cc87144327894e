// The browser's answer to a sign-in, posted to the real loopback server over raw sockets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "shell/desktop_auth.h"
#include "framework/core/form.h"

namespace vorpin {
namespace {

using namespace std::chrono_literals;

// Serves both as the Origin header of a default Post and as the origin the Callback expects, so
// the two match unless a test changes one.
const std::string kOrigin = "https://app.example.test";
// 64 characters of lower-case hex, the form that the last test demands of sign_in_state(). Having
// both letters and digits lets one refused case change the letters' case and another only the
// final digit.
const std::string kState = std::string(32, 'a') + std::string(32, '4');
// Contains "&" and "=" itself, so the link survives as one form field only because form_encode
// escapes it.
const std::string kLink = "https://app.example.test/__/auth/action?apiKey=k&mode=signIn&oobCode=abc123&lang=en";
const std::string kPage =
    "<!doctype html><html><head><title>Vorpin</title></head><body><h1>Return to Vorpin</h1>"
    "<p>Your sign-in has been sent to the desktop app. You can close this tab.</p></body></html>";

// Takes a string rather than a char because "é" is two bytes in UTF-8; std::string's fill
// constructor repeats single bytes only.
std::string repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

struct Reply {
  int status = 0;  // 0: no answer, the connection was refused or closed
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

// Callers check first that raw begins with "HTTP/1.1 ", nine characters, so the status is the
// three digits at offset 9. head_end is the offset of the "\r\n\r\n" that ends the headers. The
// body is left empty, because next() and round_trip() each delimit it differently.
Reply parse_reply(const std::string& raw, size_t head_end) {
  Reply reply;
  reply.status = std::stoi(raw.substr(9, 3));
  // The last header's line end is the first half of the "\r\n\r\n" at head_end. The search for it
  // stops there, at becomes head_end + 2, and the loop ends before the blank line is read as a
  // header.
  for (size_t at = raw.find("\r\n") + 2; at < head_end;) {
    size_t end = raw.find("\r\n", at);
    std::string line = raw.substr(at, end - at);
    auto colon = line.find(':');
    std::string name = line.substr(0, colon);
    // std::tolower is undefined for negative values, which a plain char above 0x7F can have, hence
    // the cast to unsigned char.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A header sent twice keeps its last value.
    reply.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    at = end + 2;
  }
  return reply;
}

// A client connection to the server that stays open between requests, as a browser's does.
class Connection {
 public:
  explicit Connection(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (fd_ < 0) return;
    timeval limit{10, 0};
    // Limits each receive to ten seconds, so a server that never answers fails the test instead of
    // hanging it.
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      ::close(fd_);
      // From here on -1 means there is no connection: send() and fill() do nothing, and the
      // destructor has nothing left to close.
      fd_ = -1;
    }
  }
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would share the descriptor, and the second destructor would close it again.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool connected() const { return fd_ >= 0; }

  void send(const std::string& request) {
    for (size_t sent = 0; fd_ >= 0 && sent < request.size();) {
      // One call may take only part of the request, so the loop goes on from what was accepted.
      // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
      // would end the whole test process.
      ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
  }

  // The next answer, read by its length; status 0 when the connection ends first.
  Reply next() {
    // Bytes can arrive split anywhere, so the buffer is examined again after each fill until it
    // holds the headers and the full body.
    for (;;) {
      auto head_end = buffer_.find("\r\n\r\n");
      if (head_end != std::string::npos && buffer_.rfind("HTTP/1.1 ", 0) == 0) {
        Reply reply = parse_reply(buffer_, head_end);
        // An answer without a Content-Length counts as having no body.
        auto length = reply.headers.count("content-length") ? std::stoul(reply.headers["content-length"]) : 0;
        if (buffer_.size() >= head_end + 4 + length) {
          reply.body = buffer_.substr(head_end + 4, length);
          // Removes just this answer. Bytes of a following one stay buffered for the next call,
          // which the test with two queued forms needs.
          buffer_.erase(0, head_end + 4 + length);
          return reply;
        }
      }
      if (!fill()) return Reply{};
    }
  }

  // True when the server closed its side and nothing more came.
  bool closed_by_server() { return buffer_.empty() && !fill(); }

  // Everything up to the server's close.
  std::string rest() {
    while (fill()) {
    }
    return std::exchange(buffer_, std::string());
  }

 private:
  // Appends whatever one receive delivers. An orderly close, an error and the expired time limit
  // all give false.
  bool fill() {
    if (fd_ < 0) return false;
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    buffer_.append(buf, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string buffer_;
};

// One request on a fresh connection; the server's answer up to its close.
Reply round_trip(uint16_t port, const std::string& request) {
  Connection c(port);
  if (!c.connected()) return Reply{};
  c.send(request);
  // Reads until the server closes, so the request should ask for that, as request() does while
  // keep_alive is false.
  std::string raw = c.rest();
  auto head_end = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.1 ", 0) != 0 || head_end == std::string::npos) return Reply{};
  Reply reply = parse_reply(raw, head_end);
  // Takes all that follows the headers without looking at Content-Length, so surplus bytes would
  // show up when a test compares the body.
  reply.body = raw.substr(head_end + 4);
  return reply;
}

// The defaults make up a valid answer, so a test changes just the part it is about. An empty
// origin leaves the header out altogether. host has no fixed default because the port is known
// only once the fixture has opened its listener.
struct Post {
  std::string method = "POST";
  std::string path = "/callback";
  std::optional<std::string> origin = kOrigin;
  std::optional<std::string> host;  // default: the server's own
  std::string content_type = "application/x-www-form-urlencoded";
  FormFields fields = {{"uid", "u-1"}, {"state", kState}, {"email", "ada@example.test"}, {"link", kLink}};
  std::optional<std::string> raw_body;  // instead of the fields
  bool chunked = false;
  bool keep_alive = false;
};

// Each test gets its own server on its own port. The server holds the sending end for the
// credentials and the receiving end of the stop signal; the test holds the opposite ends, received
// and stop.
class SignInCallback : public ::testing::Test {
 protected:
  void SetUp() override {
    auto listener = LoopbackListener::open();
    ASSERT_TRUE(listener);
    // The port is read first because the listener is moved into serve_form below, and host() needs
    // it for the Callback.
    auto p = listener->port();
    ASSERT_TRUE(p);
    port = *p;
    auto [tx, rx] = oneshot<Credentials>();
    received = std::move(rx);
    Callback callback{kState, kOrigin, host(), std::make_shared<CredentialsSlot>()};
    // The sender goes into the shared slot before the callback is moved into the route.
    callback.credentials_sender->sender.emplace(std::move(tx));
    auto [stop_tx, stop_rx] = oneshot<Signal>();
    stop = std::move(stop_tx);
    server = serve_form(runtime, std::move(*listener), callback_route(std::move(callback)), std::move(stop_rx));
  }
  void TearDown() override {
    // Tests that stop the server themselves pass through here as well, so a second send and a
    // second join must do no harm.
    std::move(stop).send(Signal{});
    EXPECT_TRUE(server.join_for(5s));
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port); }

  Reply send(const Post& p) { return round_trip(port, request(p)); }

  std::string request(const Post& p) const {
    // A raw_body is sent exactly as given, without form encoding.
    std::string body = p.raw_body ? *p.raw_body : form_encode(p.fields);
    std::string request = p.method + " " + p.path + " HTTP/1.1\r\nHost: " + p.host.value_or(host()) + "\r\n";
    if (p.origin) request += "Origin: " + *p.origin + "\r\n";
    request += "Content-Type: " + p.content_type + "\r\n";
    if (!p.keep_alive) request += "Connection: close\r\n";
    if (p.chunked) {
      // No Content-Length is sent here, so the server can't learn the total in advance. A body of
      // 20,001 bytes goes out as four pieces of 4,096 and one of 3,617, whose size line reads
      // "e21"; the piece of size 0 ends the body.
      request += "Transfer-Encoding: chunked\r\n\r\n";
      for (size_t at = 0; at < body.size(); at += 4096) {
        std::string piece = body.substr(at, 4096);
        char size[16];
        std::snprintf(size, sizeof size, "%zx", piece.size());
        request += std::string(size) + "\r\n" + piece + "\r\n";
      }
      request += "0\r\n\r\n";
    } else {
      request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    return request;
  }

  // Changes the value of an existing field; a name that isn't among the defaults leaves the form
  // as it was.
  static Post with(const std::string& name, const std::string& value) {
    Post p;
    for (auto& [k, v] : p.fields)
      if (k == name) v = value;
    return p;
  }

  // Declared first and therefore destroyed last, after the server task and the channel ends.
  Runtime runtime;
  uint16_t port = 0;
  OneShotReceiver<Credentials> received;
  OneShotSender<Signal> stop;
  TaskHandle server;
};

TEST_F(SignInCallback, AcceptsOneValidAnswerWithThePageAndRefusesItsRepeat) {
  // 128 characters but 256 bytes. The next test has 129 of them refused, so the limit on uid
  // counts characters.
  Post p = with("uid", repeat("\xC3\xA9", 128));
  p.fields.emplace_back("displayName", "Ada");  // the page sends more than the four fields
  Reply first = send(p);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, kPage);
  EXPECT_EQ(first.body.size(), 177u);
  EXPECT_EQ(first.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_EQ(first.headers["cache-control"], "no-store");
  EXPECT_EQ(first.headers["referrer-policy"], "no-referrer");
  EXPECT_EQ(first.headers["content-security-policy"], "default-src 'none'; frame-ancestors 'none'");

  ASSERT_EQ(received.wait(5s), OneShotReceiver<Credentials>::Status::value);
  auto c = received.take();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->uid, repeat("\xC3\xA9", 128));
  EXPECT_EQ(c->email, "ada@example.test");
  EXPECT_EQ(c->link, kLink);
  // The state was needed for the check only and isn't part of what is passed on.
  EXPECT_EQ(credentials_json(*c).dump(), Json({{"uid", c->uid}, {"email", c->email}, {"link", kLink}}).dump());

  // The first answer used up the single sender, so an identical valid form now finds nothing to
  // deliver to.
  Reply again = send(p);
  EXPECT_EQ(again.status, 410);
  EXPECT_EQ(again.body, "");
  // Once taken, a refused answer is still refused as such.
  EXPECT_EQ(send(with("state", std::string(64, 'b'))).status, 403);
}

TEST_F(SignInCallback, RefusesEverythingElseAndStillTakesTheValidAnswerAfterwards) {
  struct Case {
    const char* what;
    Post post;
    int status;
  };
  auto origin = [](std::optional<std::string> o) { Post p; p.origin = std::move(o); return p; };
  auto at_host = [](std::string h) { Post p; p.host = std::move(h); return p; };
  Post uid_twice;
  uid_twice.fields.emplace_back("uid", "u-2");
  Post no_link;
  // Relies on link being the last of the default fields.
  no_link.fields.pop_back();
  Post too_long;
  too_long.raw_body = form_encode(too_long.fields) + "&pad=";
  // Pads the encoded form to 20,001 bytes exactly, whatever length the fields come to.
  too_long.raw_body->append(20'001 - too_long.raw_body->size(), 'x');
  Post too_long_chunked = too_long;
  too_long_chunked.chunked = true;
  Post get;
  get.method = "GET";
  Post json;
  json.content_type = "application/json";
  json.raw_body = R"({"uid":"u-1"})";
  Post below;
  below.path = "/callback/x";
  Post upper_path;
  upper_path.path = "/Callback";

  // Each entry departs from the valid Post in one respect. Fields that are present once but fail a
  // check give 403, while a missing or repeated field gives 422. The email of 255 bytes is 243
  // letters plus the 12 of "@example.com".
  const Case cases[] = {
      {"origin with a trailing slash", origin(kOrigin + "/"), 403},
      {"no origin", origin(std::nullopt), 403},
      {"another site's origin", origin("https://evil.example.test"), 403},
      {"host named localhost", at_host("localhost:" + std::to_string(port)), 403},
      {"another port", at_host("127.0.0.1:" + std::to_string(port == 65535 ? 1 : port + 1)), 403},
      {"state off by one character", with("state", kState.substr(0, 63) + "5"), 403},
      {"state in upper case", with("state", std::string(32, 'A') + std::string(32, '4')), 403},
      {"uid of 129 characters", with("uid", repeat("\xC3\xA9", 129)), 403},
      {"empty uid", with("uid", ""), 403},
      {"email of 255 bytes", with("email", std::string(243, 'a') + "@example.com"), 403},
      {"email without @", with("email", "ada.example.test"), 403},
      {"http link", with("link", "http://x.test/?mode=signIn&oobCode=1"), 403},
      {"mode=signin", with("link", "https://x.test/?mode=signin&oobCode=1"), 403},
      {"empty oobCode", with("link", "https://x.test/?mode=signIn&oobCode="), 403},
      {"link without a query", with("link", "https://x.test/signIn"), 403},
      {"link that is no address", with("link", "mode=signIn&oobCode=1"), 403},
      {"link of 16,385 bytes", with("link", "https://x.test/?mode=signIn&oobCode=1&p=" + std::string(16'385 - 40, 'p')), 403},
      {"uid twice", uid_twice, 422},
      {"no link", no_link, 422},
      {"20,001 bytes", too_long, 413},
      {"20,001 bytes in chunks", too_long_chunked, 413},
      {"GET", get, 405},
      {"a JSON body", json, 415},
      {"a path below /callback", below, 404},
      {"/callback in another case", upper_path, 404},
  };
  // The long link subtracts 40 for its prefix: 40 + 16,345 letters make 16,385. This fails if the
  // prefix is edited without the number.
  ASSERT_EQ(std::string("https://x.test/?mode=signIn&oobCode=1&p=").size(), 40u);
  for (const auto& c : cases) EXPECT_EQ(send(c.post).status, c.status) << c.what;
  // None of the refusals may use up the one delivery, or the valid form below would get 410.
  EXPECT_FALSE(received.ready());

  EXPECT_EQ(send(Post{}).status, 200);
  EXPECT_EQ(received.wait(5s), OneShotReceiver<Credentials>::Status::value);
}

TEST_F(SignInCallback, AValidAnswerAfterTheSignInEndedGets410AndTheStoppedServerRefusesConnections) {
  // With the receiver closed, a valid form has nobody to go to, though the server is still
  // running.
  received.close();
  EXPECT_EQ(send(Post{}).status, 410);
  std::move(stop).send(Signal{});
  ASSERT_TRUE(server.join_for(5s));
  EXPECT_EQ(send(Post{}).status, 0);
}

// What is under way when the sign-in ends is answered; then the server is gone.
TEST_F(SignInCallback, AFormOnAConnectionOpenAtTheStopGets410ThenTheServerEnds) {
  Post form;
  form.keep_alive = true;
  Connection browser(port);
  // Never sends a request; it shows that a silent open connection doesn't hold up the stop.
  Connection idle(port);
  ASSERT_TRUE(browser.connected() && idle.connected());
  browser.send(request(form));
  Reply first = browser.next();
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, kPage);

  // As the waiting sign-in does once it has the answer.
  ASSERT_EQ(received.wait(5s), OneShotReceiver<Credentials>::Status::value);
  std::move(stop).send(Signal{});
  // The button pressed again a moment later: the browser sends on the connection it kept.
  std::this_thread::sleep_for(100ms);
  // The pause has let the stop signal reach the server, so this form arrives while it is shutting
  // down.
  browser.send(request(form));
  Reply second = browser.next();
  EXPECT_EQ(second.status, 410);
  EXPECT_EQ(second.body, "");
  // The request asked to keep the connection, so the close is the server's decision.
  EXPECT_EQ(second.headers["connection"], "close");
  EXPECT_TRUE(browser.closed_by_server());

  // Well inside the sign-in's 2-second grace: the idle connection is closed, the port refuses.
  EXPECT_TRUE(server.join_for(1500ms));
  EXPECT_TRUE(idle.closed_by_server());
  EXPECT_EQ(send(Post{}).status, 0);
}

TEST_F(SignInCallback, AFormQueuedBehindTheTakenOneIsAnswered) {
  Post form;
  form.keep_alive = true;
  Connection browser(port);
  // Both forms leave in one go, so the second can already be waiting at the server when the stop
  // is sent.
  browser.send(request(form) + request(form));
  EXPECT_EQ(browser.next().status, 200);
  ASSERT_EQ(received.wait(5s), OneShotReceiver<Credentials>::Status::value);
  std::move(stop).send(Signal{});
  EXPECT_EQ(browser.next().status, 410);
  EXPECT_TRUE(server.join_for(1500ms));
}

// The checks themselves, for the answers the browser page may legitimately send.
TEST(SignInReturn, AcceptsTheFormsTheBrowserPageMaySend) {
  Callback callback{kState, kOrigin, "127.0.0.1:4000", std::make_shared<CredentialsSlot>()};
  auto request = [&](const std::string& email, const std::string& link) {
    FormRequest r;
    // Header names are compared without regard to case: "Origin" in third place counts as a second
    // origin, which the swap below depends on.
    r.headers = {{"host", "127.0.0.1:4000"}, {"origin", kOrigin}, {"Origin", "https://other.test"}};
    r.fields = {{"uid", "u"}, {"state", kState}, {"email", email}, {"link", link}};
    return r;
  };
  const std::string email254 = std::string(242, 'a') + "@example.com";
  ASSERT_EQ(email254.size(), 254u);
  EXPECT_TRUE(valid_return(callback, request(email254, kLink)));
  EXPECT_TRUE(valid_return(callback, request("@", "https://x.test/p?oobCode=1&mode=signIn")));
  // Names and values are decoded before the comparison: %6F is "o", %49 is "I" and %43 is "C". The
  // trailing mode=x is harmless because the first mode counts.
  EXPECT_TRUE(valid_return(callback, request("a@b", "https://x.test/?m%6Fde=sign%49n&oob%43ode=z&mode=x")));
  EXPECT_TRUE(valid_return(callback, request("a@b", "https://x.test/?mode=signIn&oobCode=1&p=" + std::string(16'384 - 40, 'p'))));
  // Only the first Origin counts.
  auto second_first = request("a@b", kLink);
  std::swap(second_first.headers[1], second_first.headers[2]);
  // The foreign origin now comes first, and the right one behind it doesn't help.
  EXPECT_FALSE(valid_return(callback, second_first));
  auto with_control = request("a@b", kLink);
  with_control.headers[1].second = kOrigin + "\x7f";
  EXPECT_FALSE(valid_return(callback, with_control));
}

TEST(SignInSetup, WebOriginIsHttpsOrALocalDebugServerWithoutCredentials) {
  struct Case {
    const char* setting;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"https://app.example.test", nullptr},
      {"http://127.0.0.1:5173", nullptr},
      {"http://localhost:5173", nullptr},
      {"not a url", "Invalid desktop web URL"},
      {"http://app.example.test", "Desktop sign-in must use app.example.test or a local debug server"},
      {"http://127.0.0.1", "Desktop sign-in must use 127.0.0.1 or a local debug server"},
      {"https://user@app.example.test", "Desktop sign-in must use app.example.test or a local debug server"},
      {"https://:pw@app.example.test", "Desktop sign-in must use app.example.test or a local debug server"},
  };
  for (const auto& c : cases) {
    auto r = check_web_origin(c.setting);
    if (c.error) {
      EXPECT_FALSE(r) << c.setting;
      // EXPECT_FALSE lets the test go on, so error() is read only where there is one.
      if (!r) {
        EXPECT_EQ(r.error(), c.error);
      }
    } else {
      EXPECT_TRUE(r) << c.setting;
    }
  }
  // The origin drops the path and puts the host in lower case.
  EXPECT_EQ(check_web_origin("https://App.Example.test/some/path")->origin(), "https://app.example.test");
}

TEST(SignInSetup, AddressCarriesTheEncodedCallbackTheStateAndTheProviderLast) {
  auto origin = check_web_origin("http://127.0.0.1:5173");
  ASSERT_TRUE(origin);
  const std::string state = sign_in_state();
  EXPECT_EQ(*sign_in_address(*origin, "127.0.0.1:41234", state, "github"),
            "http://127.0.0.1:5173/signin/desktop?callback=http%3A%2F%2F127.0.0.1%3A41234%2Fcallback&state=" + state +
                "&provider=github");
  // Without a provider the parameter is left out, not sent empty.
  EXPECT_EQ(*sign_in_address(*origin, "127.0.0.1:41234", state, std::nullopt),
            "http://127.0.0.1:5173/signin/desktop?callback=http%3A%2F%2F127.0.0.1%3A41234%2Fcallback&state=" + state);

  const std::string other = sign_in_state();
  EXPECT_NE(state, other);
  for (const auto& s : {state, other}) {
    ASSERT_EQ(s.size(), 64u);
    EXPECT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos) << s;
    EXPECT_EQ(s[12], '4');
    // Both halves of 32 characters have a "4" at offset 12, and 44 is 32 + 12.
    EXPECT_EQ(s[44], '4');
  }
}

}  // namespace
}  // namespace vorpin
