// The test shell: the real framework serving the harness pages, with commands that let
// the integration tests look at what crosses the IPC boundary.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "framework/app.h"
#include "framework/core/acl.h"
#include "framework/core/content_policy.h"
#include "framework/core/digest.h"
#include "shell/media_permissions.h"

using namespace vorpin;

namespace {

struct TestState {
  std::atomic<int> hits{0};
  // Slow commands taken, and those that have answered, whether or not their window was still there.
  std::atomic<int> slow_started{0};
  std::atomic<int> slow_answered{0};
  std::mutex mu;
  std::shared_ptr<Channel> held;
  std::string driver_port;
};

Bytes pattern(size_t size, uint32_t seed) {
  Bytes b(size);
  for (size_t i = 0; i < size; i++) b[i] = static_cast<uint8_t>((i * 31 + seed) & 255);
  return b;
}

std::string harness_path(const TestState& s, const std::string& label) {
  return "/index.html?driver=" + s.driver_port + "&label=" + label;
}

WindowSpec window_spec(const TestState& s, const std::string& label) {
  WindowSpec spec;
  spec.label = label;
  spec.url = harness_path(s, label);
  spec.title = "Harness " + label;
  spec.size = {640, 480};
  // The shell's own media decision, so a loopback page can be shown to be refused.
  spec.on_permission = [](Window& w, const PermissionRequest& r) { return request(w.uri(), r.kind); };
  return spec;
}

// Sizes from 1 byte to 2 MiB, growing evenly on a log scale.
std::vector<size_t> burst_sizes(uint32_t count) {
  std::vector<size_t> sizes;
  for (uint32_t i = 0; i < count; i++) {
    double f = count > 1 ? double(i) / (count - 1) : 0;
    sizes.push_back(static_cast<size_t>(std::pow(2.0, 21.0 * f) + 0.5));
  }
  return sizes;
}

bool handle(App& app, TestState& state, const InvocationPtr& inv) {
  const std::string& name = inv->name();
  if (name == "inspect_raw") {
    if (!inv->has_bytes()) {
      inv->reject("inspect_raw takes raw bytes");
      return true;
    }
    Json out;
    out["length"] = inv->bytes().size();
    out["sha256"] = base64(sha256(inv->bytes()));
    out["url"] = inv->header("x-vorpin-upload-url").value_or("");
    out["range"] = inv->header("x-vorpin-upload-range").value_or("");
    inv->resolve(out);
  } else if (name == "make_bytes") {
    auto size = inv->u32_arg("size");
    auto seed = size ? inv->u32_arg("seed") : Result<uint32_t>(fail(size.error()));
    if (!seed) return inv->reject(seed.error()), true;
    inv->resolve_bytes(pattern(*size, *seed));
  } else if (name == "fail") {
    auto message = inv->string_arg("message");
    inv->reject(message ? *message : message.error());
  } else if (name == "count_hit") {
    state.hits++;
    inv->resolve(nullptr);
  } else if (name == "hits") {
    inv->resolve(state.hits.load());
  } else if (name == "typed") {
    // Arguments are read in order; the first bad one ends the command.
    auto id = inv->u32_arg("sourceId");
    if (!id) return inv->reject(id.error()), true;
    auto flag = inv->bool_arg("flag");
    if (!flag) return inv->reject(flag.error()), true;
    auto text = inv->optional_string_arg("text");
    if (!text) return inv->reject(text.error()), true;
    inv->resolve(Json{{"sourceId", *id}, {"flag", *flag}, {"text", text->value_or("")}});
  } else if (name == "slow") {
    auto ms = inv->u32_arg("ms");
    if (!ms) return inv->reject(ms.error()), true;
    state.slow_started++;
    app.runtime().spawn([inv, ms = *ms, &state](const CancelToken& cancel) {
      Runtime::sleep_for(std::chrono::milliseconds(ms), cancel);
      inv->resolve("slept");
      state.slow_answered++;
    });
  } else if (name == "slow_answered") {
    inv->resolve(state.slow_answered.load());
  } else if (name == "slow_started") {
    inv->resolve(state.slow_started.load());
  } else if (name == "emit") {
    auto target = inv->string_arg("target");
    auto event = target ? inv->string_arg("name") : target;
    if (!event) return inv->reject(event.error()), true;
    Json payload = inv->args().contains("payload") ? inv->args()["payload"] : Json();
    if (*target == "*")
      app.emit_all(*event, payload);
    else
      app.emit_to(*target, *event, payload);
    inv->resolve(nullptr);
  } else if (name == "open_window") {
    auto label = inv->string_arg("label");
    if (!label) return inv->reject(label.error()), true;
    WindowSpec spec = window_spec(state, *label);
    if (auto url = inv->optional_string_arg("url"); url && *url) spec.url = **url;
    auto w = app.create_window(std::move(spec));
    if (!w) return inv->reject(w.error()), true;
    inv->resolve(nullptr);
  } else if (name == "close_window") {
    auto label = inv->string_arg("label");
    if (!label) return inv->reject(label.error()), true;
    Window* w = app.window(*label);
    if (!w) return inv->reject("no window " + *label), true;
    w->destroy();
    inv->resolve(nullptr);
  } else if (name == "window_info") {
    auto label = inv->string_arg("label");
    if (!label) return inv->reject(label.error()), true;
    Window* w = app.window(*label);
    if (!w) return inv->resolve(nullptr), true;
    inv->resolve(Json{{"uri", w->uri()}, {"visible", w->visible()}, {"width", w->inner_size().width},
                      {"height", w->inner_size().height}});
  } else if (name == "channel_burst") {
    auto channel = inv->channel_arg("channel");
    if (!channel) return inv->reject(channel.error()), true;
    auto count = inv->u32_arg("count");
    if (!count) return inv->reject(count.error()), true;
    {
      std::lock_guard lock(state.mu);
      state.held = *channel;
    }
    auto sizes = burst_sizes(*count);
    inv->resolve(sizes);
    // Sent from a worker, as capture frames are.
    app.runtime().spawn([ch = *channel, sizes](const CancelToken&) {
      for (size_t i = 0; i < sizes.size(); i++) {
        Bytes m = pattern(sizes[i], static_cast<uint32_t>(i));
        if (m.size() >= 4) std::memcpy(m.data(), &i, 4);  // little-endian index
        if (!ch->send(std::move(m))) return;
      }
    });
  } else if (name == "send_held") {
    std::shared_ptr<Channel> held;
    {
      std::lock_guard lock(state.mu);
      held = state.held;
    }
    inv->resolve(held ? held->send(Bytes{1}) : false);
  } else if (name == "quit") {
    auto code = inv->u32_arg("code");
    if (!code) return inv->reject(code.error()), true;
    inv->resolve(nullptr);
    int c = static_cast<int>(*code);
    app.post_ui([&app, c] { app.exit(c); });
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  auto state = std::make_shared<TestState>();
  std::string data_dir;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--driver-port")) state->driver_port = argv[i + 1];
    if (!std::strcmp(argv[i], "--data-dir")) data_dir = argv[i + 1];
  }

  AppContext ctx;
  ctx.product_name = "Vorpin Test";
  ctx.version = "0.0.0";
  ctx.identifier = "test.vorpin.shell";
  ctx.files = &embedded_files();
  // The harness frames a data: page and a loopback page to prove that they cannot call in.
  ctx.content_policy = fixed_policy_text({"apis.google.com", "www.gstatic.com"});
  const std::string frames = "frame-src https:";
  if (auto at = ctx.content_policy.find(frames); at != std::string::npos)
    ctx.content_policy.replace(at, frames.size(), frames + " data: http://127.0.0.1:*");
  ctx.data_dir = data_dir;
  // Its pages listen to events from any window label the tests use.
  CommandPermissionTable permissions;
  for (const char* op : {"plugin:event|listen", "plugin:event|unlisten"})
    permissions.grant(op, PermissionGrant::local({"*"}));
  ctx.permissions = &permissions;
  ctx.mock_capture_devices = true;

  App* app_ptr = nullptr;
  AppBuilder builder;
  builder.manage(state)
      .invoke_handler([&app_ptr, state](const InvocationPtr& inv) { return handle(*app_ptr, *state, inv); })
      .setup([state](App& app) -> Result<void> {
        auto w = app.create_window(window_spec(*state, "main"));
        if (!w) return fail(w.error());
        return {};
      });
  auto app = builder.build(std::move(ctx));
  if (!app) {
    std::fprintf(stderr, "error while building the test shell: %s\n", app.error().c_str());
    return 1;
  }
  app_ptr = app->get();
  (*app)->run();
}
