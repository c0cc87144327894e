/*
 * Keeps the App from init and forwards restart to it; before init, restart does nothing.
 */
#include "framework/plugins/process.h"

namespace vorpin {

Result<void> ProcessPlugin::init(App& app) {
  app_ = &app;
  return {};
}

void ProcessPlugin::restart() {
  if (app_) app_->restart();
}

}  // namespace vorpin
