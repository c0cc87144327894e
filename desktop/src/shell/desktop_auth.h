#pragma once
// Sign-in in the user's own browser: the page posts the account back to a one-time
// server on the loopback address, and the web client finishes with the link it sent.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/core/result.h"
#include "framework/core/url.h"
#include "framework/loopback_server.h"
#include "framework/oneshot.h"

namespace vorpin {

// How long a browser sign-in waits for the browser's answer once the browser was opened.
inline constexpr std::chrono::milliseconds kSignInWait = std::chrono::seconds(300);

// The one browser sign-in in progress, shared by all windows.
class Pending {
 public:
  explicit Pending(std::chrono::milliseconds wait = kSignInWait) : wait(wait) {}

  struct Record {
    std::string state;
    std::function<void()> cancel;  // empty once a cancel took it
  };
  const std::chrono::milliseconds wait;
  // Held only to claim, cancel or empty the slot, never across a wait.
  std::mutex mu;
  std::optional<Record> slot;
};

struct Credentials {
  std::string uid;
  std::string email;
  std::string link;  // an e-mail sign-in link for that address
};
Json credentials_json(const Credentials& c);  // keys uid, email, link, in that order

// Taken by the first request that passes every check.
struct CredentialsSlot {
  std::mutex mu;
  std::optional<OneShotSender<Credentials>> sender;
};

// What the loopback server checks the browser's answer against; copies share the slot.
struct Callback {
  std::string expected_state;
  std::string expected_origin;  // the web app origin, serialised without a trailing "/"
  std::string expected_host;    // "127.0.0.1:" + the listener's port
  std::shared_ptr<CredentialsSlot> credentials_sender;
};

// The fields of the browser's answer that the server reads.
inline constexpr const char* kReturnFields[] = {"uid", "state", "email", "link"};

bool valid_return(const Callback& callback, const FormRequest& request);
// 200 with the answer page, 403 for a refused answer, 410 once nothing is taken any more.
FormAnswer receive(const Callback& callback, const FormRequest& request);
// POST "/callback", form bodies up to 20,000 bytes, answered by `receive`.
FormRoute callback_route(Callback callback);

// The web app origin of a setting: https, or a local debug server over http (which
// only a development build is configured with); never with a user name or password.
Result<Url> check_web_origin(std::string_view setting);
Result<Url> web_origin();  // of this build

// 64 lower-case hex digits: two random v4 UUIDs from the system's random source.
std::string sign_in_state();
// The browser page's address: origin + "/signin/desktop" with callback, state and
// the provider, if any, form-encoded in that order.
Result<std::string> sign_in_address(const Url& origin, const std::string& return_host, const std::string& state,
                                    const std::optional<std::string>& provider);

// The commands: browser_sign_in {provider?} (async) and cancel_browser_sign_in (sync).
void browser_sign_in(App& app, const InvocationPtr& inv);
void cancel_browser_sign_in(App& app, const InvocationPtr& inv);

}  // namespace vorpin
