#include "framework/core/idna.h"

#include <idn2.h>

#include <memory>

namespace vorpin {
namespace {

bool ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool alabel(std::string_view label) {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
         label[3] == '-';
}

// The URL standard leaves ASCII domains without "xn--" labels to plain lower-casing,
// so they skip the DNS rules (hyphens, label lengths) that the library applies.
bool plain_ascii(std::string_view domain) {
  if (!ascii(domain)) return false;
  while (true) {
    size_t dot = domain.find('.');
    if (alabel(domain.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    domain.remove_prefix(dot + 1);
  }
}

// The four characters that transitional processing maps differently: sharp s, final
// sigma and the two joiners.
bool has_deviation(std::string_view domain) {
  for (std::string_view d : {"\xC3\x9F", "\xCF\x82", "\xE2\x80\x8C", "\xE2\x80\x8D"})
    if (domain.find(d) != std::string_view::npos) return true;
  return false;
}

std::optional<std::string> to_ascii(const std::string& domain, int flags, int* rc) {
  char* out = nullptr;
  *rc = idn2_to_ascii_8z(domain.c_str(), &out, flags);
  std::unique_ptr<char, decltype(&idn2_free)> owned(out, idn2_free);
  if (*rc != IDN2_OK || !out) return std::nullopt;
  return std::string(out);
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  if (plain_ascii(domain)) {
    std::string out(domain);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    return out;
  }
  // The library reads a C string; a NUL is no host character anyway.
  if (domain.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string text(domain);
  int rc = IDN2_OK;
  // Non-transitional UTS #46 without the STD3 rules, as the URL standard asks.
  if (auto out = to_ascii(text, IDN2_NONTRANSITIONAL, &rc)) return out;
  // The library also applies IDNA2008's own code point rules, which refuse symbols
  // that UTS #46 keeps (a snowman, an emoji). Without a deviation character both kinds
  // of processing map alike, and transitional processing checks UTS #46 alone.
  const bool idna2008_only = rc == IDN2_DISALLOWED || rc == IDN2_CONTEXTO || rc == IDN2_CONTEXTO_NO_RULE;
  if (idna2008_only && !has_deviation(domain)) return to_ascii(text, IDN2_TRANSITIONAL, &rc);
  return std::nullopt;
}

}  // namespace vorpin
