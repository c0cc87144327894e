#pragma once
// The payment checkout window: the provider's hosted page in a window of its own,
// kept to https pages, without permissions or shell commands, and reported to "main"
// once, when the provider sends the user back or the window is closed.
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "framework/app.h"
#include "framework/core/result.h"
#include "framework/core/url.h"

namespace vorpin {

struct Checkout {
  std::string id;       // as the caller sent it: the result event carries it back
  std::string project;
  std::string kind;     // "credits" or "billing"
  std::string label;    // "checkout-" + the id as sent
  // Shared by every copy (one per window and handler): the first ending wins.
  std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
};

// The hosts this build trusts, compared exactly.
struct CheckoutHosts {
  std::string checkout;  // the provider's checkout host
  std::string apex;      // the provider's apex domain
  std::string web_app;   // the host of the web app's return page
};
CheckoutHosts checkout_hosts();

inline constexpr size_t kMaxCheckoutPopups = 3;

// https, a host, port 443, no user name or password.
bool secure(const Url& url);
// Secure, and on the provider's checkout host or apex domain.
bool initial(const Url& url, const CheckoutHosts& hosts);
// The web app's settings page of that workspace, with `kind`=done among its query pairs.
bool returned(const Url& url, const Checkout& checkout, const CheckoutHosts& hosts);

// open_checkout's checks in order: the checkout and its first page, or the error text.
struct CheckoutStart {
  Checkout checkout;
  Url first;
};
Result<CheckoutStart> check_checkout(const std::string& caller, const std::string& id, const std::string& project,
                                     const std::string& kind, const std::string& url, const CheckoutHosts& hosts);

// True for the checkout window and its pop-ups.
bool checkout_window(const std::string& label, const Checkout& checkout);

enum class CheckoutStep { allow, refuse, returned };
CheckoutStep navigation_step(const std::string& target, const Checkout& checkout, const CheckoutHosts& hosts);
// A page's request for a pop-up: only to secure pages, before the end, a few at a time,
// so a hostile page cannot bury the desktop in windows.
bool popup_allowed(const std::string& target, const Checkout& checkout, size_t open_popups);

// The definition of one window of the checkout; a pop-up when `popup` is set.
WindowSpec checkout_window_spec(App& app, const Checkout& checkout, const std::string& first, bool popup,
                                const CheckoutHosts& hosts);
// Reports the result to "main" once and closes every window of the checkout.
void finish(App& app, const Checkout& checkout, bool was_returned);

// The command.
void open_checkout(App& app, const InvocationPtr& inv);

}  // namespace vorpin
