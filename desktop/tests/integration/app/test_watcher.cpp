// A StatusNotifierWatcher process for the shell's integration tests: it serves until
// killed and prints each item that registers, one line each.
#include <cstdio>

#include "../../bus/fake_watcher.h"

int main() {
  vorpin::testing::FakeWatcher watcher;
  if (auto error = watcher.start(); !error.empty()) {
    std::fprintf(stderr, "watcher: %s\n", error.c_str());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  size_t seen = 0;
  for (;;) {
    g_main_context_iteration(nullptr, TRUE);
    for (; seen < watcher.registrations().size(); seen++) {
      std::printf("registered %s\n", watcher.registrations()[seen].service.c_str());
      std::fflush(stdout);
    }
  }
}
