/*
 * Checks a workspace reference byte by byte against an ASCII set, so each byte of a multi-byte
 * character fails.
 */
#include "shell/workspace_ref.h"

namespace vorpin {

bool valid_workspace_ref(std::string_view ref) {
  if (ref.empty() || ref.size() > 160) return false;
  for (char c : ref) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace vorpin
