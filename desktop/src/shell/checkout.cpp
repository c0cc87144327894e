/*
 * Runs a payment page in a window of its own and reports how it ended. open_checkout checks the
 * arguments on a task, then creates the window on the UI thread from checkout_window_spec, whose
 * handlers judge later navigations and pop-ups. Reaching the return page or destroying the main
 * checkout window leads to finish, and the `finished` flag shared by the copies of a Checkout lets
 * the first ending through. Windows are grouped by label: a pop-up has the checkout's label, a
 * dash and a fresh UUID.
 */
#include "shell/checkout.h"

#include "framework/core/form.h"
#include "framework/core/uuid.h"
#include "shell/shell_events.h"
#include "shell/workspace_ref.h"

namespace vorpin {

namespace {

constexpr const char* kTitle = "Vorpin secure checkout \u00b7 Paystack";
constexpr Size kSize{520, 760};
constexpr Size kMinSize{380, 520};

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

size_t open_popups(const App& app, const Checkout& checkout) {
  size_t n = 0;
  // The dash leaves the main checkout window out of the count.
  for (const Window* w : app.windows())
    if (starts_with(w->label(), checkout.label + "-")) ++n;
  return n;
}

}  // namespace

CheckoutHosts checkout_hosts() {
  // Just the host of the web origin is kept, since returned() demands https and the default port
  // through secure().
  auto web = parse_url(VORPIN_WEB_ORIGIN);
  return {VORPIN_CHECKOUT_HOST, VORPIN_CHECKOUT_APEX, web && web->host ? *web->host : ""};
}

bool secure(const Url& url) {
  // The parser drops a port that is the scheme's default, so any port left is not 443.
  return url.scheme == "https" && url.host && !url.host->empty() && !url.port && url.username.empty() &&
         url.password.empty();
}

bool initial(const Url& url, const CheckoutHosts& hosts) {
  // secure() must come first: it proves that the host is present before it is dereferenced.
  return secure(url) && (*url.host == hosts.checkout || *url.host == hosts.apex);
}

bool returned(const Url& url, const Checkout& checkout, const CheckoutHosts& hosts) {
  if (!secure(url) || *url.host != hosts.web_app || !url.query) return false;
  // The path must match exactly. For project acme and kind credits, /p/acme/settings?credits=done
  // is the return page, while ?billing=done is not; other query pairs are ignored.
  if (url.path != "/p/" + checkout.project + "/settings") return false;
  for (const auto& [name, value] : form_decode(*url.query))
    if (name == checkout.kind && value == "done") return true;
  return false;
}

Result<CheckoutStart> check_checkout(const std::string& caller, const std::string& id, const std::string& project,
                                     const std::string& kind, const std::string& url, const CheckoutHosts& hosts) {
  if (caller != "main") return fail("Invalid checkout");
  // Any spelling of a UUID passes and is used as sent; a braced one makes no valid
  // window label, so its window cannot be made.
  if (!parse_uuid(id)) return fail("Invalid checkout");
  if (!valid_workspace_ref(project)) return fail("Invalid checkout");
  if (kind != "credits" && kind != "billing") return fail("Invalid checkout");
  auto first = parse_url(url);
  if (!first) return fail("Invalid checkout link");
  // The provider's hosts are required for the first page alone; navigation_step later allows
  // secure pages on other hosts.
  if (!initial(*first, hosts)) return fail("Unrecognised checkout provider");
  // Constructing the Checkout here creates its `finished` flag; copies made later share it.
  CheckoutStart start{Checkout{id, project, kind, "checkout-" + id}, std::move(*first)};
  return start;
}

bool checkout_window(const std::string& label, const Checkout& checkout) {
  return label == checkout.label || starts_with(label, checkout.label + "-");
}

CheckoutStep navigation_step(const std::string& target, const Checkout& checkout, const CheckoutHosts& hosts) {
  // Pop-ups start on about:blank, which would fail the https test below.
  if (target == "about:blank") return CheckoutStep::allow;
  auto url = parse_url(target);
  if (!url) return CheckoutStep::refuse;
  // Tested before the general rule, because the return page is itself secure and would otherwise
  // just be loaded.
  if (returned(*url, checkout, hosts)) return CheckoutStep::returned;
  return secure(*url) ? CheckoutStep::allow : CheckoutStep::refuse;
}

bool popup_allowed(const std::string& target, const Checkout& checkout, size_t open) {
  auto url = parse_url(target);
  // `open` does not include the window being asked for, so with a limit of 3 a request passes at
  // 0, 1 or 2 open pop-ups.
  return url && secure(*url) && !checkout.finished->load() && open < kMaxCheckoutPopups;
}

WindowSpec checkout_window_spec(App& app, const Checkout& checkout, const std::string& first, bool popup,
                                const CheckoutHosts& hosts) {
  WindowSpec spec;
  spec.label = popup ? checkout.label + "-" + uuid_hyphenated(uuid_v4()) : checkout.label;
  spec.url = first;
  spec.title = kTitle;
  spec.size = kSize;
  spec.min_size = kMinSize;
  App* a = &app;
  spec.on_permission = [](Window&, const PermissionRequest&) { return PermissionAnswer::deny; };
  // The handlers keep their own copies of the checkout and hosts but a plain pointer to the app,
  // which must outlive the windows.
  spec.on_navigation = [a, checkout, hosts](Window&, const NavigationRequest& nav) {
    switch (navigation_step(nav.uri, checkout, hosts)) {
      case CheckoutStep::allow:
        return true;
      case CheckoutStep::returned:
        // Decided now; reported after this decision, on the UI thread's queue.
        a->post_ui([a, checkout] { finish(*a, checkout, true); });
        return false;
      case CheckoutStep::refuse:
        return false;
    }
    return false;
  };
  // The pop-up starts blank; the web view then loads the page asked for, under the rules above.
  spec.on_new_window = [a, checkout, hosts](Window&, const NewWindowRequest& r) -> NewWindowAnswer {
    if (!popup_allowed(r.uri, checkout, open_popups(*a, checkout))) return std::nullopt;
    // A pop-up gets this same handler, so pop-ups it opens count towards the same limit.
    return checkout_window_spec(*a, checkout, "about:blank", true, hosts);
  };
  // Closing a pop-up does not end the checkout; the main checkout window alone reports its
  // destruction.
  if (!popup) {
    spec.on_event = [a, checkout](Window&, const WindowEvent& e) {
      if (e.kind == WindowEvent::Kind::destroyed) finish(*a, checkout, false);
    };
  }
  return spec;
}

void finish(App& app, const Checkout& checkout, bool was_returned) {
  // The exchange sets the flag and reads the old value in one step. Closing the windows below can
  // bring in a destroyed event that calls finish with false; it stops here, so a reported return
  // is not followed by a second event.
  if (checkout.finished->exchange(true)) return;
  emit_shell_event(app, "desktop-checkout-closed", Json{{"id", checkout.id}, {"returned", was_returned}});
  // Labels are gathered first and looked up again one by one, so no Window pointer is kept across
  // a close that may change the list.
  std::vector<std::string> labels;
  for (const Window* w : app.windows())
    if (checkout_window(w->label(), checkout)) labels.push_back(w->label());
  for (const std::string& label : labels) {
    // Asked as the user would; a window already going refuses, which changes nothing.
    if (Window* w = app.window(label)) (void)w->close();
  }
}

void open_checkout(App& app, const InvocationPtr& inv) {
  app.runtime().spawn([&app, inv](const CancelToken&) {
    auto id = inv->string_arg("id");
    if (!id) return inv->reject(id.error());
    auto project = inv->string_arg("project");
    if (!project) return inv->reject(project.error());
    auto kind = inv->string_arg("kind");
    if (!kind) return inv->reject(kind.error());
    auto url = inv->string_arg("url");
    if (!url) return inv->reject(url.error());
    const CheckoutHosts hosts = checkout_hosts();
    auto start = check_checkout(inv->label(), *id, *project, *kind, *url, hosts);
    if (!start) return inv->reject(start.error());
    // Windows are made on the UI thread.
    app.post_ui([&app, inv, start = std::move(*start), hosts]() {
      WindowSpec spec = checkout_window_spec(app, start.checkout, start.first.href(), false, hosts);
      if (!app.create_window(std::move(spec))) return inv->reject("Could not open secure checkout");
      // Success means that the window exists, not that anything was paid; the outcome comes later
      // in the desktop-checkout-closed event.
      inv->resolve(nullptr);
    });
  });
}

}  // namespace vorpin
