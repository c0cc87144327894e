#include "framework/core/label_script.h"

#include <nlohmann/json.hpp>

namespace vorpin {

std::string label_script(std::string_view label) {
  // ASCII only: the literal then reads the same whatever the script's text encoding.
  const std::string literal = nlohmann::json(std::string(label)).dump(-1, ' ', true);
  // The check repeats the web view's allow list for documents that inherit an origin.
  return "(() => {"
         " if (location.protocol !== 'vorpin-app:' || location.host !== 'localhost') return;"
         " const hook = (window.__VORPIN__ = window.__VORPIN__ || {});"
         " Object.defineProperty(hook, 'label', { value: " +
         literal + ", enumerable: true });"
         " })();";
}

}  // namespace vorpin
