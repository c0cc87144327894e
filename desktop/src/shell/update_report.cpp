/*
 * Builds the log text for a failed desktop update. The phase is reduced to one of two fixed words.
 * The detail is turned into well-formed UTF-8 before anything else, because the helpers take
 * sequence lengths from lead bytes without checking them.
 */
#include "shell/update_report.h"

#include <cstddef>
#include <cstdint>

#include "framework/core/text.h"

namespace vorpin {

namespace {

constexpr size_t kMaxDetailChars = 1200;

bool control(uint32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

// Length of the sequence a lead byte starts; the input is well-formed UTF-8.
size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// Strips the marker bits and joins the rest six bits at a time: C2 85 gives 0x02 << 6 | 0x05 =
// 0x85, a C1 control.
uint32_t decode(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i])); };
  switch (s.size()) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

}  // namespace

std::string update_failure_label(std::string_view phase) { return phase == "restart" ? "restart" : "install"; }

std::string clean_update_detail(std::string_view detail) {
  const std::string text = lossy_utf8(detail);
  std::string out;
  size_t kept = 0;
  // The limit counts kept characters, not bytes, so dropped controls use none of it and no
  // sequence is cut.
  for (size_t i = 0; i < text.size() && kept < kMaxDetailChars;) {
    const size_t n = sequence_length(static_cast<unsigned char>(text[i]));
    const std::string_view seq(text.data() + i, n);
    if (!control(decode(seq))) {
      out.append(seq);
      ++kept;
    }
    i += n;
  }
  return out;
}

std::string update_failure_message(std::string_view phase, std::string_view detail) {
  return "Desktop update " + update_failure_label(phase) + " failed: " + clean_update_detail(detail);
}

}  // namespace vorpin
