#include "shell/checkout.h"

#include <gtest/gtest.h>

#include "framework/core/label.h"

namespace vorpin {
namespace {

const CheckoutHosts kHosts{"checkout.paystack.com", "paystack.com", "app.vorpin.io"};
const std::string kId = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kPage = "https://checkout.paystack.com/abc123";

Result<CheckoutStart> check(const std::string& caller = "main", const std::string& id = kId,
                            const std::string& project = "ab12cd34", const std::string& kind = "credits",
                            const std::string& url = kPage) {
  return check_checkout(caller, id, project, kind, url, kHosts);
}

Checkout sample(const std::string& kind = "credits") { return check("main", kId, "ab12cd34", kind)->checkout; }

TEST(OpenCheckout, ChecksTheCallerTheCheckoutAndItsFirstPageInOrder) {
  struct Case {
    std::string caller, id, project, kind, url, error;
  };
  const std::string ok;
  const Case cases[] = {
      {"call-1-2", kId, "ab12cd34", "credits", kPage, "Invalid checkout"},
      {"checkout-" + kId, kId, "ab12cd34", "credits", kPage, "Invalid checkout"},
      {"call-1-2", "abc", "", "x", "nope", "Invalid checkout"},  // the caller first, whatever else
      {"main", "abc", "ab12cd34", "credits", kPage, "Invalid checkout"},
      {"main", kId + " ", "ab12cd34", "credits", kPage, "Invalid checkout"},
      {"main", kId, "", "credits", kPage, "Invalid checkout"},
      {"main", kId, std::string(161, 'a'), "credits", kPage, "Invalid checkout"},
      {"main", kId, "a.b", "credits", kPage, "Invalid checkout"},
      {"main", kId, "a/b", "credits", kPage, "Invalid checkout"},
      {"main", kId, "ab12cd34", "Credits", kPage, "Invalid checkout"},
      {"main", kId, "ab12cd34", "plan", "nope", "Invalid checkout"},
      {"main", kId, "ab12cd34", "credits", "nope", "Invalid checkout link"},
      {"main", kId, "ab12cd34", "credits", "/relative", "Invalid checkout link"},
      {"main", kId, "ab12cd34", "credits", "http://checkout.paystack.com/abc", "Unrecognised checkout provider"},
      {"main", kId, "ab12cd34", "credits", "https://checkout.paystack.com:8443/abc", "Unrecognised checkout provider"},
      {"main", kId, "ab12cd34", "credits", "https://me@checkout.paystack.com/abc", "Unrecognised checkout provider"},
      {"main", kId, "ab12cd34", "credits", "https://:pw@checkout.paystack.com/abc", "Unrecognised checkout provider"},
      {"main", kId, "ab12cd34", "credits", "https://api.paystack.com/abc", "Unrecognised checkout provider"},
      {"main", kId, "ab12cd34", "credits", "https://checkout.paystack.com.evil.test/", "Unrecognised checkout provider"},
      {"main", kId, "ab12cd34", "credits", "https://app.vorpin.io/p/ab12cd34/settings", "Unrecognised checkout provider"},
      {"main", kId, "ab12cd34", "credits", kPage, ok},
      {"main", kId, std::string(160, 'a'), "billing", kPage, ok},
      {"main", kId, "Team_room-7", "credits", "https://checkout.paystack.com:443/abc", ok},
      {"main", kId, "ab12cd34", "credits", "https://PAYSTACK.com/pay", ok},
  };
  for (const Case& c : cases) {
    auto r = check_checkout(c.caller, c.id, c.project, c.kind, c.url, kHosts);
    EXPECT_EQ(r ? "" : r.error(), c.error) << c.caller << " " << c.id << " " << c.project << " " << c.kind << " " << c.url;
  }
}

TEST(OpenCheckout, TheLabelAndTheEventCarryTheIdAsSent) {
  for (const std::string& id : {kId, std::string("0F8FAD5B-D9CB-469F-A165-70867728950E"),
                                std::string("0f8fad5bd9cb469fa16570867728950e"), "{" + kId + "}",
                                "urn:uuid:" + kId, std::string("URN:UUID:0F8FAD5BD9CB469FA16570867728950E")}) {
    auto r = check("main", id);
    ASSERT_TRUE(r) << id;
    EXPECT_EQ(r->checkout.label, "checkout-" + id) << id;
    EXPECT_EQ(r->checkout.id, id);
    EXPECT_FALSE(r->checkout.finished->load());
  }
  // A braced id passes the check but names no window: opening it fails.
  EXPECT_FALSE(valid_label(check("main", "{" + kId + "}")->checkout.label));
  EXPECT_TRUE(valid_label(check("main", "urn:uuid:" + kId)->checkout.label));
  EXPECT_EQ(check("main", kId, "p", "billing", "https://checkout.paystack.com:443/x?y=1")->first.href(),
            "https://checkout.paystack.com/x?y=1");
}

TEST(CheckoutNavigation, ReturnsOnlyOnItsOwnReturnPageAndStaysOnSecurePages) {
  struct Case {
    std::string target, kind;
    CheckoutStep step;
  };
  const auto R = CheckoutStep::returned, A = CheckoutStep::allow, X = CheckoutStep::refuse;
  const Case cases[] = {
      {"https://app.vorpin.io/p/ab12cd34/settings?credits=done", "credits", R},
      {"https://app.vorpin.io/p/ab12cd34/settings?x=1&credits=done", "credits", R},
      {"https://app.vorpin.io:443/p/ab12cd34/settings?credits=done&x=1#top", "credits", R},
      {"https://app.vorpin.io/p/ab12cd34/settings?cred%69ts=d%6Fne", "credits", R},  // compared decoded
      {"https://app.vorpin.io/p/ab12cd34/settings?billing=done", "billing", R},
      {"https://app.vorpin.io/p/ab12cd34/settings?credits=cancelled", "credits", A},
      {"https://app.vorpin.io/p/ab12cd34/settings?billing=done", "credits", A},
      {"https://app.vorpin.io/p/other/settings?credits=done", "credits", A},
      {"https://app.vorpin.io/p/ab12cd34/settings/?credits=done", "credits", A},
      {"https://app.vorpin.io/p/AB12CD34/settings?credits=done", "credits", A},
      {"https://app.vorpin.io/p/ab12cd34/settings", "credits", A},
      {"https://www.vorpin.io/p/ab12cd34/settings?credits=done", "credits", A},
      {"http://app.vorpin.io/p/ab12cd34/settings?credits=done", "credits", X},
      {"https://app.vorpin.io:8443/p/ab12cd34/settings?credits=done", "credits", X},
      {"https://checkout.paystack.com/next", "credits", A},
      {"https://bank.example/3ds", "credits", A},
      {"https://bank.example:444/3ds", "credits", X},
      {"https://user@bank.example/3ds", "credits", X},
      {"http://bank.example/3ds", "credits", X},
      {"about:blank", "credits", A},
      {"about:srcdoc", "credits", X},
      {"data:text/html,hi", "credits", X},
      {"tel:123", "credits", X},
      {"vorpin-app://localhost/index.html", "credits", X},
      {"not a url", "credits", X},
  };
  for (const Case& c : cases) EXPECT_EQ(navigation_step(c.target, sample(c.kind), kHosts), c.step) << c.target;
}

TEST(CheckoutPopups, OnlySecurePagesAFewAtATimeAndNoneOnceFinished) {
  Checkout c = sample();
  EXPECT_TRUE(popup_allowed("https://bank.example/3ds", c, 0));
  EXPECT_TRUE(popup_allowed("https://bank.example/3ds", c, kMaxCheckoutPopups - 1));
  EXPECT_FALSE(popup_allowed("https://bank.example/3ds", c, kMaxCheckoutPopups));
  EXPECT_FALSE(popup_allowed("http://bank.example/3ds", c, 0));
  EXPECT_FALSE(popup_allowed("https://bank.example:8443/3ds", c, 0));
  EXPECT_FALSE(popup_allowed("about:blank", c, 0));
  Checkout copy = c;  // every window's copy shares the one flag
  copy.finished->store(true);
  EXPECT_FALSE(popup_allowed("https://bank.example/3ds", c, 0));
}

TEST(CheckoutWindows, AreTheCheckoutWindowAndItsPopups) {
  const Checkout c = sample();
  EXPECT_TRUE(checkout_window("checkout-" + kId, c));
  EXPECT_TRUE(checkout_window("checkout-" + kId + "-7c9e6679-7425-40de-944b-e07fc1f90ae7", c));
  EXPECT_FALSE(checkout_window("checkout-" + kId + "0", c));
  EXPECT_FALSE(checkout_window("checkout-16fd2706-8baf-433b-82eb-8c7fada847da", c));
  EXPECT_FALSE(checkout_window("main", c));
}

}  // namespace
}  // namespace vorpin
