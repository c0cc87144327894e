#include "shell/screen_capture.h"

namespace vorpin {

void Captures::stop_window(const std::string& label) {
  std::lock_guard lock(mu);
  for (auto& [id, session] : sessions)
    if (session->owner == label) session->stop = true;
}

size_t Captures::size() const {
  std::lock_guard lock(mu);
  return sessions.size();
}

}  // namespace vorpin
