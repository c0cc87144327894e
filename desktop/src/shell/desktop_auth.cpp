/*
 * Signs the user in through their own browser and hands the account back to the invoking page.
 * browser_sign_in moves the work to a runtime task, where run_sign_in opens a loopback listener,
 * claims the Pending slot, serves one form route and waits. The browser's post reaches receive,
 * which passes the credentials to the waiting task through a one-shot channel;
 * cancel_browser_sign_in fires a second channel that ends the same wait. Pending's mutex guards
 * the slot and CredentialsSlot's mutex the sender. The slot is claimed before the server starts
 * and emptied after it has ended.
 */
#include "shell/desktop_auth.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "framework/core/form.h"
#include "framework/core/uuid.h"
#include "framework/first_of.h"
#include "shell/navigation.h"
#include "shell/shell_events.h"

namespace vorpin {

namespace {

using namespace std::chrono_literals;

constexpr std::array<std::string_view, 4> kProviders = {"apple", "microsoft", "google", "github"};
constexpr std::size_t kMaxBody = 20'000;
constexpr std::size_t kMaxUidChars = 128;
constexpr std::size_t kMaxEmailBytes = 254;
constexpr std::size_t kMaxLinkBytes = 16'384;
constexpr auto kStopGrace = 2s;

constexpr std::string_view kAnswerPage =
    "<!doctype html><html><head><title>Vorpin</title></head><body><h1>Return to Vorpin</h1>"
    "<p>Your sign-in has been sent to the desktop app. You can close this tab.</p></body></html>";

// Header values the browser could have sent: visible ASCII and tabs only.
bool plain_header(const std::string* value, const std::string& expected) {
  if (!value) return false;
  // The bytes are taken as unsigned char, so those above 127 fail the range test instead of
  // turning negative.
  bool visible = std::all_of(value->begin(), value->end(), [](unsigned char c) { return c == '\t' || (c >= 32 && c <= 126); });
  return visible && *value == expected;
}

// Counts the bytes that do not continue a UTF-8 sequence (10xxxxxx). For the two bytes C3 A9, C3
// counts and A9 does not, which makes one character.
std::size_t utf8_chars(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

// Both marks must be in the link's query: mode=signIn and a non-empty oobCode. Order and extra
// fields do not matter, and a repeated name counts if one of its values fits.
bool sign_in_link(const std::string& link) {
  if (link.size() > kMaxLinkBytes) return false;
  auto url = parse_url(link);
  if (!url || url->scheme != "https" || !url->query) return false;
  bool mode = false, code = false;
  for (const auto& [name, value] : form_decode(*url->query)) {
    mode = mode || (name == "mode" && value == "signIn");
    code = code || (name == "oobCode" && !value.empty());
  }
  return mode && code;
}

// As the tray's "Open": kept here so that this module does not pull in the whole shell.
void bring_main_forward(App& app) {
  Window* main = app.window("main");
  if (!main) return;
  main->show();
  main->unminimize();
  main->focus();
}

FormAnswer bare(unsigned status) {
  FormAnswer a;
  a.status = status;
  return a;
}

// From the address event to the first of an answer, a cancel and the time-out.
Result<Credentials> wait_for_browser(App& app, const std::string& address, std::chrono::milliseconds wait,
                                     OneShotReceiver<Credentials>& credentials, const OneShotReceiver<Signal>& cancelled,
                                     const CancelToken& task) {
  app.post_ui([&app, address] { emit_shell_event(app, "desktop-sign-in-url", address); });

  // The user can still open the address by hand when no browser starts.
  auto [opened_tx, opened_rx] = oneshot<bool>();
  // Starting a browser may block, so it runs as a blocking task and reports through a one-shot.
  // The address is captured by value because the task can outlive this call.
  app.runtime().spawn_blocking([address, tx = std::move(opened_tx)](const CancelToken&) mutable {
    std::move(tx).send(open_on_desktop(address));
  });
  // This wait has no time limit; the runtime's shutdown can end it early. A user's cancel is
  // looked at in the wait further down.
  opened_rx.wait(forever, &task);
  auto opened = opened_rx.take();
  // No result counts as a failed start, just like false. Either way the sign-in goes on waiting
  // for an answer.
  if (!opened || !*opened) app.post_ui([&app] { emit_shell_event(app, "desktop-sign-in-browser-error", nullptr); });

  // The time-out counts from here, once the opener has returned.
  FirstOf first;
  const auto got = first.add(credentials);
  first.add(cancelled);
  first.add(task);  // the runtime shutting down ends the sign-in like a cancel
  const auto which = first.wait(wait);
  if (which == FirstOf::timed_out) return fail("Sign-in timed out. Try again.");
  // add() gave the credentials channel its own index, so a wake-up by that channel is told apart
  // from the two kinds of cancel. A channel that woke without a value ends in the error below.
  if (which == got) {
    if (auto c = credentials.take()) return std::move(*c);
    return fail("Sign-in return closed. Try again.");
  }
  return fail("Sign-in cancelled");
}

// Returns early only before the slot is claimed. From then on each path has to reach the clean-up
// at the end, or later sign-ins would be refused as already waiting.
Result<Credentials> run_sign_in(App& app, Pending& pending, const std::optional<std::string>& provider,
                                const CancelToken& task) {
  if (provider && std::find(kProviders.begin(), kProviders.end(), *provider) == kProviders.end())
    return fail("Invalid sign-in provider");
  auto origin = web_origin();
  if (!origin) return fail(origin.error());
  std::string state = sign_in_state();

  // The listener comes first because its port is part of both the callback address and the Host
  // value that valid_return expects.
  auto listener = LoopbackListener::open();
  if (!listener) return fail("Could not start secure sign-in return");
  auto port = listener->port();
  if (!port) return fail("No sign-in return address");
  const std::string host = "127.0.0.1:" + std::to_string(*port);

  auto [credentials_tx, credentials_rx] = oneshot<Credentials>();
  auto [cancel_tx, cancel_rx] = oneshot<Signal>();
  {
    std::lock_guard lock(pending.mu);
    if (pending.slot) return fail("A sign-in is already waiting in your browser");
    // std::function needs a copyable callable, so the sender, which is moved when it fires, sits
    // behind a shared_ptr.
    auto fire = std::make_shared<OneShotSender<Signal>>(std::move(cancel_tx));
    pending.slot = Pending::Record{state, [fire] { std::move(*fire).send(Signal{}); }};
  }

  Callback callback{state, origin->origin(), host, std::make_shared<CredentialsSlot>()};
  // The sender is in place before the server starts; an empty slot would make receive answer 410
  // to a valid post.
  callback.credentials_sender->sender.emplace(std::move(credentials_tx));
  auto [stop_tx, stop_rx] = oneshot<Signal>();
  TaskHandle server = serve_form(app.runtime(), std::move(*listener), callback_route(std::move(callback)), std::move(stop_rx));

  auto address = sign_in_address(*origin, host, state, provider);
  // A bad address becomes the outcome instead of an early return, so that the server and the slot
  // are still cleaned up.
  Result<Credentials> outcome = address ? wait_for_browser(app, *address, pending.wait, credentials_rx, cancel_rx, task)
                                        : Result<Credentials>(fail("Invalid sign-in address"));

  // The server is asked to stop and gets two seconds to finish, for instance to send the answer
  // page, before it is aborted. Only then is the slot emptied, so two sign-in servers do not
  // overlap.
  std::move(stop_tx).send(Signal{});
  if (!server.join_for(kStopGrace)) server.abort();
  {
    std::lock_guard lock(pending.mu);
    pending.slot.reset();
  }
  return outcome;
}

}  // namespace

Json credentials_json(const Credentials& c) {
  Json j = Json::object();
  j["uid"] = c.uid;
  j["email"] = c.email;
  j["link"] = c.link;
  return j;
}

// The headers tie the post to the web app's page and to this listener, and the state ties it to
// this one attempt. The uid is limited in characters, the e-mail in bytes.
bool valid_return(const Callback& callback, const FormRequest& request) {
  if (!plain_header(request.header("Origin"), callback.expected_origin)) return false;
  if (!plain_header(request.header("Host"), callback.expected_host)) return false;
  auto field = [&](const char* name) -> const std::string& {
    static const std::string none;
    auto it = request.fields.find(name);
    return it == request.fields.end() ? none : it->second;
  };
  if (field("state") != callback.expected_state) return false;
  const std::string& uid = field("uid");
  if (uid.empty() || utf8_chars(uid) > kMaxUidChars) return false;
  const std::string& email = field("email");
  if (email.size() > kMaxEmailBytes || email.find('@') == std::string::npos) return false;
  return sign_in_link(field("link"));
}

FormAnswer receive(const Callback& callback, const FormRequest& request) {
  // Checked before the sender is taken, so a refused post does not use up the sign-in and the real
  // answer can still arrive.
  if (!valid_return(callback, request)) return bare(403);
  std::optional<OneShotSender<Credentials>> sender;
  {
    std::lock_guard lock(callback.credentials_sender->mu);
    // Swapping under the lock lets one request have the sender; a second valid post finds it empty
    // and gets 410.
    sender.swap(callback.credentials_sender->sender);
  }
  if (!sender) return bare(410);
  // at() finds all three fields here, because valid_return refuses a request in which one of them
  // is missing.
  Credentials c{request.fields.at("uid"), request.fields.at("email"), request.fields.at("link")};
  if (!std::move(*sender).send(std::move(c))) return bare(410);

  FormAnswer page;
  page.content_type = "text/html; charset=utf-8";
  page.headers = {{"cache-control", "no-store"},
                  {"referrer-policy", "no-referrer"},
                  {"content-security-policy", "default-src 'none'; frame-ancestors 'none'"}};
  page.body = std::string(kAnswerPage);
  return page;
}

FormRoute callback_route(Callback callback) {
  FormRoute route;
  route.path = "/callback";
  route.max_body = kMaxBody;
  route.fields.assign(std::begin(kReturnFields), std::end(kReturnFields));
  route.handler = [callback = std::move(callback)](const FormRequest& request) { return receive(callback, request); };
  return route;
}

// Plain http passes only for the two loopback names and only with a port in the URL; https passes
// with any non-empty host.
Result<Url> check_web_origin(std::string_view setting) {
  auto url = parse_url(setting);
  if (!url) return fail("Invalid desktop web URL");
  const std::string host = url->host.value_or("");
  if (!url->has_credentials() && !host.empty()) {
    if (url->scheme == "https") return std::move(*url);
    if (url->scheme == "http" && (host == "127.0.0.1" || host == "localhost") && url->port) return std::move(*url);
  }
  return fail("Desktop sign-in must use " + host + " or a local debug server");
}

Result<Url> web_origin() { return check_web_origin(VORPIN_WEB_ORIGIN); }

std::string sign_in_state() { return uuid_simple(uuid_v4()) + uuid_simple(uuid_v4()); }

Result<std::string> sign_in_address(const Url& origin, const std::string& return_host, const std::string& state,
                                    const std::optional<std::string>& provider) {
  Url page = origin;
  page.path = "/signin/desktop";
  page.fragment.reset();
  // Encoding keeps the callback one single value: its "://" becomes "%3A%2F%2F" inside the page's
  // query. Path, query and fragment of the configured origin are replaced or dropped.
  FormFields query = {{"callback", "http://" + return_host + "/callback"}, {"state", state}};
  if (provider) query.emplace_back("provider", *provider);
  page.query = form_encode(query);
  std::string href = page.href();
  if (!parse_url(href)) return fail("Invalid sign-in address");
  return href;
}

void browser_sign_in(App& app, const InvocationPtr& inv) {
  auto provider = inv->optional_string_arg("provider");
  if (!provider) return inv->reject(provider.error());
  // The outer Result says whether the argument was well formed; the optional inside it is empty
  // when no provider was named, and the page address then carries none.
  app.runtime().spawn([&app, inv, provider = std::move(*provider)](const CancelToken& task) {
    auto outcome = run_sign_in(app, app.state<Pending>(), provider, task);
    if (!outcome) return inv->reject(outcome.error());
    app.post_ui([&app] { bring_main_forward(app); });
    inv->resolve(credentials_json(*outcome));
  });
}

void cancel_browser_sign_in(App& app, const InvocationPtr& inv) {
  std::function<void()> cancel;
  {
    Pending& pending = app.state<Pending>();
    std::lock_guard lock(pending.mu);
    // Only the function is taken, and the record stays until run_sign_in has cleaned up. A second
    // cancel finds an empty function and does nothing, yet still resolves, as does a cancel with
    // no sign-in running.
    if (pending.slot) cancel = std::exchange(pending.slot->cancel, nullptr);
  }
  // Fired after the lock is released, so the waking task can take the same mutex.
  if (cancel) cancel();
  inv->resolve(nullptr);
}

}  // namespace vorpin
