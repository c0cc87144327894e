/*
 * Checks the SHA-256 and Base64 functions against fixed answers, so a mistake shared by an encoder
 * and its decoder cannot hide behind a round trip. Text becomes a byte view, goes through sha256,
 * and comes out through hex or base64 for comparison with a literal. Base64 decoding is tested for
 * what it must refuse as well as for what it returns.
 */
#include "framework/core/digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpin {
namespace {

// The span points into the caller's characters and copies nothing, so the text behind s must
// outlive it.
std::span<const uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string hex(std::span<const uint8_t> d) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : d) {
    // The high nibble goes first: 0x0a gives "0a", so each byte yields two characters even when it
    // is small.
    out += kHex[b >> 4];
    out += kHex[b & 0xf];
  }
  return out;
}

const std::string kMillionA(1000000, 'a');

struct Vector {
  std::string message;
  const char* digest;
};

// FIPS 180-4 example messages, plus lengths on either side of the padding
// boundaries (55/56 bytes fit one final block, 56..63 need a second one).
const std::vector<Vector>& vectors() {
  // A SHA-256 message gains at least 9 bytes of padding and length. 119 + 9 fills two 64-byte
  // blocks exactly, while 120 + 9 spills into a third.
  static const std::vector<Vector> v = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {kMillionA, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
  };
  return v;
}

TEST(Sha256, KnownDigests) {
  for (const auto& v : vectors())
    EXPECT_EQ(hex(sha256(bytes(v.message))), v.digest) << "length " << v.message.size();
}

TEST(Base64, EncodesRfc4648Vectors) {
  const std::pair<const char*, const char*> rows[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : rows) {
    EXPECT_EQ(base64(bytes(plain)), encoded);
    EXPECT_EQ(base64_decode(encoded), plain);
  }
  // These 24 bits split into 62, 63, 62, 63, the two alphabet positions where standard and
  // URL-safe Base64 differ.
  const uint8_t high[] = {0xfb, 0xff, 0xbf};
  EXPECT_EQ(base64(high), "+/+/");
}

TEST(Base64, DecodingRejectsEverythingButCanonicalText) {
  // "Zh==" would decode to "f" like "Zg==", but its unused low bits are not zero, so it is a
  // second spelling and is refused.
  for (const char* bad : {"Zg", "Zg=", "Zg===", "Z===", "====", "Zm9v YmFy", "Zm9v\n", "Zh==", "Zm9=",
                          "Zg==Zg==", "Z=g=", "-_8=", "Zm9v!", "Zm8=Zm9v"})
    EXPECT_FALSE(base64_decode(bad)) << bad;
}

TEST(Base64, RoundTripsEveryByteValueAtEveryLengthModulo3) {
  std::vector<uint8_t> data;
  // Lengths run from 0 to 257, so each padding form comes up many times.
  for (int i = 0; i < 256 + 2; ++i) {
    auto decoded = base64_decode(base64(data));
    ASSERT_TRUE(decoded) << "length " << data.size();
    EXPECT_EQ(*decoded, std::string(data.begin(), data.end()));
    data.push_back(static_cast<uint8_t>(255 - i));
  }
}

// The content policy's example hash of an inline script.
TEST(Sha256, InBase64GivesTheContentPolicyScriptHash) {
  EXPECT_EQ(base64(sha256(bytes("alert('Hello, world.');"))), "qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng=");
  EXPECT_EQ(base64(sha256(bytes(""))), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
}

}  // namespace
}  // namespace vorpin
