// The shell as shipped with the real web client, plus a loopback control endpoint
// through which the integration tests look into its pages.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "control.h"
#include "shell/wiring.h"

using namespace vorpin;

int main() {
  RunHooks hooks;
  hooks.files = &embedded_files();
  // The call engine's test tone and picture in place of a microphone and camera.
  if (const char* sources = std::getenv("VORPIN_TEST_MEDIA_SOURCES")) hooks.media_test_sources = std::string(sources) == "1";
  hooks.on_setup = [](App& app) {
    const char* env = std::getenv("VORPIN_TEST_CONTROL_PORT");
    const long port = env ? std::strtol(env, nullptr, 10) : 0;
    if (port < 0 || port > 65535) {
      std::fprintf(stderr, "VORPIN_TEST_CONTROL_PORT out of range\n");
      std::exit(2);
    }
    auto server = testing::ControlServer::start(app, static_cast<uint16_t>(port));
    if (!server) {
      std::fprintf(stderr, "%s\n", server.error().c_str());
      std::exit(2);
    }
    std::printf("control-port %u\n", static_cast<unsigned>((*server)->port()));
    std::fflush(stdout);
    // Serves until the process ends.
    static std::unique_ptr<testing::ControlServer> kept;
    kept = std::move(*server);
  };
  run_with(hooks);
}
