#include "framework/core/idna.h"

#include <gtest/gtest.h>

namespace vorpin {
namespace {

// Samples from RFC 3492 section 7.1 and common host names.
TEST(Punycode, EncodesAndDecodesKnownLabels) {
  const std::pair<const char*, const char*> rows[] = {
      {"m\xc3\xbcnchen", "mnchen-3ya"},
      {"b\xc3\xbc" "cher", "bcher-kva"},
      {"\xe4\xbe\x8b\xe3\x81\x88", "r8jz45g"},
      {"\xe2\x98\x83", "n3h"},
      {"\xe4\xbb\x96\xe4\xbb\xac\xe4\xb8\xba\xe4\xbb\x80\xe4\xb9\x88\xe4\xb8\x8d\xe8\xaf\xb4\xe4\xb8\xad\xe6\x96\x87",
       "ihqwcrb4cv8a8dqg056pqjye"},
      {"3\xe5\xb9\xb4" "B\xe7\xb5\x84\xe9\x87\x91\xe5\x85\xab\xe5\x85\x88\xe7\x94\x9f", "3B-ww4c5e180e575a65lsy2b"},
      {"\xd9\x84\xd9\x8a\xd9\x87\xd9\x85\xd8\xa7\xd8\xa8\xd8\xaa\xd9\x83\xd9\x84\xd9\x85\xd9\x88\xd8\xb4\xd8\xb9"
       "\xd8\xb1\xd8\xa8\xd9\x8a\xd8\x9f",
       "egbpdaj6bu4bxfgehfvwxn"},
  };
  for (const auto& [unicode, ascii] : rows) {
    EXPECT_EQ(punycode_encode(unicode), ascii);
    EXPECT_EQ(punycode_decode(ascii), unicode);
  }
}

TEST(Punycode, DecodingRejectsMalformedInput) {
  for (const char* bad : {"9", "99999999999", "zzzzzzzzzzzz", "abc-!", "\xc3\xbc-abc"})
    EXPECT_FALSE(punycode_decode(bad)) << bad;
}

TEST(DomainToAscii, MapsAndEncodesLabels) {
  const std::pair<const char*, const char*> rows[] = {
      {"EXAMPLE.com", "example.com"},
      {"M\xc3\x9cNCHEN.de", "xn--mnchen-3ya.de"},
      {"stra\xc3\x9f" "e.de", "xn--strae-oqa.de"},  // no transitional ss mapping
      {"\xef\xbc\xa7\xef\xbc\xaf.com", "go.com"},       // full-width letters
      {"a\xe3\x80\x82" "b", "a.b"},                     // ideographic full stop
      {"a\xc2\xad" "b", "ab"},                          // soft hyphen is ignored
      {"XN--MNCHEN-3YA.de", "xn--mnchen-3ya.de"},
      {"a..b.", "a..b."},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(domain_to_ascii(in), out) << in;
}

TEST(DomainToAscii, RejectsWhatNoHostMayHold) {
  for (const char* bad : {
           "\xc3",                // truncated UTF-8
           "\xff.com",            // not UTF-8 at all
           "\xc0\xaf",            // overlong '/'
           "\xed\xa0\x80",        // surrogate
           "\xef\xbf\xbd.com",    // replacement character
           "a\xe3\x80\x80" "b",   // ideographic space
           "\xc2\xa0x",           // no-break space
           "xn--",                // empty Punycode label
           "xn--a.com",           // does not decode
           "xn--m\xc3\xbcnchen",  // Punycode labels are ASCII
           "xn--mnchen-psa",      // decodes to "mÜnchen", which is not in mapped form
       })
    EXPECT_FALSE(domain_to_ascii(bad)) << bad;
}

}  // namespace
}  // namespace vorpin
