#pragma once
// Restarting the shell in place, for the web client after an update or a settings change.
#include <string>

#include "framework/app.h"

namespace vorpin {

class ProcessPlugin : public Plugin {
 public:
  std::string name() const override { return "process"; }
  Result<void> init(App& app) override;
  // Replaces the process image with a fresh start of the same program and
  // arguments; returns only if that failed.
  void restart();

 private:
  App* app_ = nullptr;  // not owned: the application owns its plugins
};

}  // namespace vorpin
