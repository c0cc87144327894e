/*
 * Appends a suffix to the identifier, which keeps the name non-empty, then rewrites that name
 * character by character into a slash-led path.
 */
#include "framework/core/bus_names.h"

namespace vorpin {

std::string single_instance_bus_name(std::string_view identifier) {
  return std::string(identifier) + ".SingleInstance";
}

std::string single_instance_object_path(std::string_view identifier) {
  std::string path;
  for (char c : single_instance_bus_name(identifier)) path += c == '.' ? '/' : c == '-' ? '_' : c;
  return path.front() == '/' ? path : "/" + path;
}

}  // namespace vorpin
