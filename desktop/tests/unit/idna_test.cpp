#include "framework/core/idna.h"

#include <gtest/gtest.h>

#include <string>

namespace vorpin {
namespace {

TEST(DomainToAscii, MapsAndEncodesLabels) {
  const std::string long_label(64, 'a');
  const std::pair<std::string, std::string> rows[] = {
      {"EXAMPLE.com", "example.com"},
      // Compatibility characters take their UTS #46 mapping, as in the web view.
      {"\xef\xac\x81le.com", "file.com"},  // U+FB01 ligature fi
      {"\xe2\x85\xa7.com", "viii.com"},     // U+2167 roman numeral eight
      {"\xe2\x93\x90.com", "a.com"},        // U+24D0 circled a
      {"M\xc3\x9cNCHEN.de", "xn--mnchen-3ya.de"},
      {"stra\xc3\x9f" "e.de", "xn--strae-oqa.de"},  // no transitional ss mapping
      {"\xe4\xbe\x8b\xe3\x81\x88.jp", "xn--r8jz45g.jp"},
      {"\xef\xbc\xa7\xef\xbc\xaf.com", "go.com"},  // full-width letters
      {"a\xe3\x80\x82" "b", "a.b"},                // ideographic full stop
      {"a\xc2\xad" "b", "ab"},                     // soft hyphen is ignored
      {"\xe2\x98\x83.net", "xn--n3h.net"},         // a symbol that only IDNA2008 refuses
      {"XN--MNCHEN-3YA.de", "xn--mnchen-3ya.de"},
      {"a..b.", "a..b."},
      // ASCII without "xn--" labels is only lower-cased: no DNS hyphen or length rules.
      {"A-.com", "a-.com"},
      {"-a.com", "-a.com"},
      {"ab--c.com", "ab--c.com"},
      {long_label + ".com", long_label + ".com"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(domain_to_ascii(in), out) << in;
}

TEST(DomainToAscii, RefusesWhatUts46Refuses) {
  const std::string bad_domains[] = {
      "\xc3",                      // truncated UTF-8
      "\xff.com",                  // not UTF-8 at all
      "\xc0\xaf",                  // overlong '/'
      "\xed\xa0\x80",              // surrogate
      "\xef\xbf\xbd.com",          // replacement character
      "a\xe2\x80\x8c" "b.com",     // a joiner outside the context that allows it
      "a\xd7\x90" "b.com",         // Hebrew between Latin letters breaks the bidi rule
      "xn--a.com",                 // does not decode
      // Decodes to ASCII only, which UTS #46 refuses since Unicode 15.1; Node 20's
      // older parser keeps it, so this stays out of the recorded URL inputs.
      "xn--abc-.com",
      "xn--mnchen-psa",            // decodes to "mÜnchen", which is not in mapped form
      "xn--m\xc3\xbcnchen",        // Punycode labels are ASCII
      std::string("\xc3\xbc\0.com", 7),  // a NUL never reaches the library
      // A sharp s beside a symbol: refused rather than turned into another address.
      "\xc3\x9f\xe2\x98\x83.de",
  };
  for (const std::string& bad : bad_domains) EXPECT_EQ(domain_to_ascii(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace vorpin
