/*
 * Turns form-encoded text into an ordered list of name and value pairs and back. Decoding splits
 * the raw text at "&" and then at "=" before it unescapes anything, so separators that were
 * escaped stay inside their field. Encoding escapes each name and value by itself and adds the
 * separators around them.
 */
#include "framework/core/form.h"

#include "framework/core/text.h"

namespace vorpin {
namespace {

std::string unescape(std::string_view s) { return percent_decode_bytes(s, true); }

}  // namespace

FormFields form_decode(std::string_view text) {
  FormFields out;
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view item = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (item.empty()) continue;
    // Only the first "=" separates: "c=x=y" gives the value "x=y", and "b" alone gives an empty
    // value.
    size_t eq = item.find('=');
    std::string_view name = item.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1);
    out.emplace_back(unescape(name), unescape(value));
  }
  return out;
}

std::string form_encode(const FormFields& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    const auto& [name, value] = fields[i];
    if (i > 0) out += '&';
    out += form_escape(name);
    out += '=';
    out += form_escape(value);
  }
  return out;
}

std::string form_escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Unsigned, so that bytes from 0x80 up give a table index of 0 to 15 below: 0xC3 becomes
    // "%C3".
    auto c = static_cast<unsigned char>(ch);
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '*' || c == '-' || c == '.' || c == '_';
    if (keep) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

}  // namespace vorpin
