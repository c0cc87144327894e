/*
 * Checks the UUID helpers from text to bytes and back. A fixed 16-byte sample is the expected
 * result for each accepted spelling and the input to both formatters, so parsing and formatting
 * are held to the same digits. Generated ids go through the hyphenated formatter and the parser
 * again, and their bits are gathered over many draws to tell fixed ones from random ones.
 */
#include "framework/core/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace vorpin {
namespace {

const Uuid kSample = {0x12, 0x3e, 0x45, 0x67, 0xe8, 0x9b, 0x12, 0xd3,
                      0xa4, 0x56, 0x42, 0x66, 0x14, 0x17, 0x40, 0x00};

TEST(ParseUuid, AcceptsEveryUsualSpelling) {
  for (const char* text : {
           "123e4567-e89b-12d3-a456-426614174000",
           "123E4567-E89B-12D3-A456-426614174000",
           "123e4567-E89b-12D3-a456-426614174000",
           "123e4567e89b12d3a456426614174000",
           "{123e4567-e89b-12d3-a456-426614174000}",
           "{123E4567E89B12D3A456426614174000}",
           "urn:uuid:123e4567-e89b-12d3-a456-426614174000",
           "URN:UUID:123e4567e89b12d3a456426614174000",
           "Urn:Uuid:123E4567-E89B-12D3-A456-426614174000",
       }) {
    auto id = parse_uuid(text);
    ASSERT_TRUE(id) << text;
    EXPECT_EQ(*id, kSample) << text;
    EXPECT_EQ(canonical_uuid(text), "123e4567-e89b-12d3-a456-426614174000") << text;
  }
  // An opened but unclosed brace must give no canonical text at all, rather than the part that
  // could be read.
  EXPECT_FALSE(canonical_uuid("{123e4567-e89b-12d3-a456-426614174000"));
}

TEST(ParseUuid, RejectsNearMisses) {
  for (const char* text : {
           "",
           "123e4567-e89b-12d3-a456-42661417400",     // 31 digits
           "123e4567-e89b-12d3-a456-4266141740000",   // 33 digits
           "123e4567e89b12d3a45642661417400",         // 31 digits, simple
           "123e4567e89b12d3a4564266141740000",       // 33 digits, simple
           " 123e4567-e89b-12d3-a456-426614174000",
           "123e4567-e89b-12d3-a456-426614174000 ",
           "123e4567-e89b-12d3-a456-426614174000\n",
           "123e4567e-89b-12d3-a456-426614174000",    // hyphen one place late
           "123e4567-e89b-12d3-a4564-26614174000",
           "123e4567-e89b-12d3-a456_426614174000",
           "123e4567-e89b-12d3-a456-42661417400g",
           "+23e4567-e89b-12d3-a456-426614174000",
           "123e4567-e89b-12d3a456-4266-14174000",
           "{123e4567-e89b-12d3-a456-426614174000",
           "123e4567-e89b-12d3-a456-426614174000}",
           "{{123e4567-e89b-12d3-a456-426614174000}}",
           "{urn:uuid:123e4567-e89b-12d3-a456-426614174000}",
           "urn:uuid:{123e4567-e89b-12d3-a456-426614174000}",
           "uuid:123e4567-e89b-12d3-a456-426614174000",
           "urn:uuid:",
           "--------------------------------0000",
       })
    EXPECT_FALSE(parse_uuid(text)) << text;
}

TEST(Uuid, FormatsInLowerCase) {
  EXPECT_EQ(uuid_hyphenated(kSample), "123e4567-e89b-12d3-a456-426614174000");
  EXPECT_EQ(uuid_simple(kSample), "123e4567e89b12d3a456426614174000");
  // The edge bytes catch formatting slips: 0x0a must print as "0a" with its leading zero, and 0xff
  // as exactly two digits.
  Uuid edges{};
  edges[0] = 0xff;
  edges[15] = 0x0a;
  EXPECT_EQ(uuid_hyphenated(edges), "ff000000-0000-0000-0000-00000000000a");
}

TEST(UuidV4, SetsVersionAndVariantAndLeavesTheRestRandom) {
  std::set<Uuid> seen;
  Uuid ever_set{}, ever_clear{};
  for (int i = 0; i < 2000; ++i) {
    Uuid id = uuid_v4();
    // The version is the high half of byte 6, so that byte reads 0x40 to 0x4f.
    EXPECT_EQ(id[6] >> 4, 4);
    // The variant is the top two bits of byte 8, binary 10, so that byte reads 0x80 to 0xbf.
    EXPECT_EQ(id[8] >> 6, 2);
    EXPECT_EQ(parse_uuid(uuid_hyphenated(id)), id);
    seen.insert(id);
    for (size_t b = 0; b < id.size(); ++b) {
      // One mask gathers bits seen as 1, the other bits seen as 0; a bit stuck at either value
      // stays missing from one of them.
      ever_set[b] |= id[b];
      ever_clear[b] |= static_cast<uint8_t>(~id[b]);
    }
  }
  EXPECT_EQ(seen.size(), 2000u);
  // Every bit outside the version and variant fields must take both values.
  for (size_t b = 0; b < 16; ++b) {
    // Fixed bits are ORed in so that they pass both checks; in byte 6 only the low four bits must
    // have varied.
    uint8_t fixed = b == 6 ? 0xf0 : b == 8 ? 0xc0 : 0x00;
    EXPECT_EQ(ever_set[b] | fixed, 0xff) << "byte " << b;
    EXPECT_EQ(ever_clear[b] | fixed, 0xff) << "byte " << b;
  }
}

}  // namespace
}  // namespace vorpin
