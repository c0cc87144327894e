/*
 * Checks the parsing of minisign public keys and the verification of signature files. Most cases
 * take a fresh TestSigner, turn its key setting into a parsed key and verify a file it signed,
 * either intact or with one thing changed. Fixed output of the real tool is checked as well, so
 * that an error shared by the test signer and the parser cannot go unnoticed. Refusals are tested
 * in two groups: well-formed files that do not belong to the data or key, and files whose layout
 * is broken.
 */
#include "framework/core/minisign.h"

#include <gtest/gtest.h>

#include <string>

#include "minisign_signer.h"

namespace vorpin {
namespace {

using test::TestSigner;

// The fixed signatures below cover exactly these bytes, including the newline, so editing this
// text makes them fail.
constexpr std::string_view kPackage = "vorpin package bytes\n";

// Made once with the minisign tool (its secret key was thrown away): a key
// setting, and a prehashed and a legacy signature of kPackage.
constexpr std::string_view kToolKeySetting =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNzNFRjgxNTMxMDZGRDY5QQpSV1NhMW04UVU0SHZjM2h3RzFJUUNRUEdp"
    "ZHVRSkJudVpDSHlEUnFNdHF2dzc2c21qVFE2RGswawo=";
constexpr std::string_view kToolHashed =
    "untrusted comment: signature from minisign secret key\n"
    "RUSa1m8QU4Hvc0SeUYQEifzE28xUNEyYtO7f+wjhf0GYsOI7dyrsDsRce8dWSmeqkx0oAdaWiBxcCflsciTNIzWpad5YrdOsEgI=\n"
    "trusted comment: timestamp:1700000000\tfile:pkg.bin\thashed\n"
    "CbSE1ftK+Z/RIx3LeQnC15kBkAi48ADDCHtm31eZI5qz2UFKVKft/ycvwRqvYwiaex6oDi6+YXyYh/mCNldiDQ==\n";
constexpr std::string_view kToolLegacy =
    "untrusted comment: signature from minisign secret key\n"
    "RWSa1m8QU4HvczCHTHdl9mNym4UFp2/8UPGquqBzSBvyAYE2Zv0gfVpbvQzk/bsW2nMzbfuGfOgkw9NyKpLJA9KDuwiyMQU7BAc=\n"
    "trusted comment: legacy\n"
    "vd9vf4hJWP+/rg4h+hg6cwedA6Ck2XGf1m/rmofuCMxCLrjGkb1oTqvwfpu7CpJlqIMd1tcnw0jl7ctzEAQgAw==\n";

// Swaps one line, counted from 0, and ends each line with a newline again. Text after the last
// newline would be dropped, so the input has to end in one; an index past the end throws from
// at().
std::string replace_line(const std::string& file, size_t index, const std::string& line) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = file.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(file.substr(start, end - start));
  lines.at(index) = line;
  std::string out;
  for (auto& l : lines) out += l + "\n";
  return out;
}

TEST(MinisignKey, SettingIsTheBase64OfTheWholeKeyFile) {
  TestSigner signer;
  // The comment line ends in the 16-digit key id and the key line is 56 characters:
  // 113 bytes of file, 152 characters of base64.
  EXPECT_EQ(signer.public_key_file().size(), 113u);
  // The 113 bytes are 39 of comment text, 16 of id, a newline, 56 of key and a newline. Base64
  // turns each started group of three bytes into four characters: 38 groups, 152 characters.
  std::string setting = signer.public_key_setting();
  ASSERT_EQ(setting.size(), 152u);
  auto key = parse_public_key_setting(setting);
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(key->key_id, signer.key_id());
  EXPECT_EQ(key->pk, signer.public_key());

  ASSERT_EQ(kToolKeySetting.size(), 152u);
  auto tool = parse_public_key_setting(kToolKeySetting);
  ASSERT_TRUE(tool.ok()) << tool.error();
  // The tool prints the id 73EF8153106FD69A; the file holds it little-endian.
  EXPECT_EQ(tool->key_id, (std::array<uint8_t, 8>{0x9A, 0xD6, 0x6F, 0x10, 0x53, 0x81, 0xEF, 0x73}));
}

TEST(MinisignKey, MalformedKeysAreRefused) {
  TestSigner signer;
  std::string file = signer.public_key_file();
  std::string key_line = file.substr(file.find('\n') + 1, 56);
  auto decoded = *base64_decode(key_line);
  std::string other_algorithm = "Ex" + decoded.substr(2);
  // Each entry spoils one part of a good file. The key cut to 52 characters is still valid base64
  // but decodes to 39 bytes instead of 42, so it has to be refused for its length.
  const std::string cases[] = {
      "",
      key_line + "\n",                                                    // no comment line
      "a comment\n" + key_line + "\n",                                    // comment without its prefix
      replace_line(file, 1, key_line.substr(0, 52)),                      // key cut short
      replace_line(file, 1, base64(TestSigner::as_span(other_algorithm))),  // not Ed25519
      replace_line(file, 1, "not base64!"),
      file + "extra line\n",
  };
  for (auto& text : cases) {
    auto key = parse_public_key_file(text);
    ASSERT_FALSE(key.ok()) << text;
    // Every refusal has to name the update public key, so that the message tells the reader which
    // value is wrong.
    EXPECT_NE(key.error().find("update public key"), std::string::npos) << key.error();
  }
  EXPECT_FALSE(parse_public_key_setting(file).ok()) << "the file itself is not its base64";
  // Without its first character the setting has 151 characters, which is not a multiple of four.
  EXPECT_FALSE(parse_public_key_setting(signer.public_key_setting().substr(1)).ok());
}

TEST(MinisignVerify, GoodSignaturesVerify) {
  TestSigner signer;
  auto key = *parse_public_key_setting(signer.public_key_setting());
  auto data = TestSigner::as_span(kPackage);
  // Both signature forms have to pass: true signs a hash of the data, false the data itself.
  for (bool prehashed : {true, false}) {
    auto r = verify(key, signer.sign(data, prehashed), data);
    EXPECT_TRUE(r.ok()) << (prehashed ? "ED: " : "Ed: ") << r.error();
  }
  // Empty data and files with Windows line ends are still ordinary input.
  EXPECT_TRUE(verify(key, signer.sign(std::span<const uint8_t>{}), {}).ok());
  std::string crlf;
  for (char c : signer.sign(data)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(verify(key, crlf, data).ok());
}

TEST(MinisignVerify, SignaturesMadeByTheMinisignToolVerify) {
  auto key = *parse_public_key_setting(kToolKeySetting);
  auto data = TestSigner::as_span(kPackage);
  for (auto file : {kToolHashed, kToolLegacy}) {
    auto r = verify(key, file, data);
    EXPECT_TRUE(r.ok()) << r.error();
    std::string changed(kPackage);
    // Flipping a single bit of the first byte has to be enough to make the tool's signatures fail.
    changed[0] ^= 1;
    EXPECT_FALSE(verify(key, file, TestSigner::as_span(changed)).ok());
  }
}

TEST(MinisignVerify, ForgeriesAndAlterationsFail) {
  TestSigner signer;
  auto key = *parse_public_key_setting(signer.public_key_setting());
  std::vector<uint8_t> data(4096);
  // The cast keeps the low byte, giving a pattern that repeats every 256 bytes. The altered copy
  // differs from it in one bit.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  auto tampered = data;
  tampered[1234] ^= 0x40;

  for (bool prehashed : {true, false}) {
    std::string good = signer.sign(data, prehashed);
    // The expected text shows which check refused the file. A changed trusted comment leaves the
    // first signature intact, so only the global one can catch it. A new TestSigner has a
    // different key id and is reported as another key, while the impostor shares the id and fails
    // at the signature.
    struct Case {
      const char* what;
      std::string file;
      std::span<const uint8_t> data;
      std::string error;  // a part of the expected message
    } cases[] = {
        {"a changed byte", good, tampered, "does not match"},
        {"a changed trusted comment", replace_line(good, 2, "trusted comment: timestamp:1800000000\tfile:vorpin"),
         data, "trusted comment"},
        {"another key", TestSigner().sign(data, prehashed), data, "another key"},
        {"another secret key under this key id", signer.impostor().sign(data, prehashed), data, "does not match"},
    };
    for (auto& c : cases) {
      auto r = verify(key, c.file, c.data);
      ASSERT_FALSE(r.ok()) << c.what << (prehashed ? " (ED)" : " (Ed)");
      EXPECT_NE(r.error().find(c.error), std::string::npos) << c.what << ": " << r.error();
    }
  }
}

TEST(MinisignVerify, MalformedSignatureFilesFail) {
  TestSigner signer;
  auto key = *parse_public_key_setting(signer.public_key_setting());
  auto data = TestSigner::as_span(kPackage);
  std::string good = signer.sign(data);
  // The signature line holds 2 + 8 + 64 = 74 bytes, which base64 writes as 100 characters.
  std::string sig_line = good.substr(good.find('\n') + 1, 100);
  auto raw = *base64_decode(sig_line);
  std::string unknown_algorithm = "Ex" + raw.substr(2);
  // In the third entry the search starts before the final newline, so it finds the end of the
  // trusted comment and keeps three lines. "AAAA" is valid base64 but gives 3 bytes where 64 are
  // needed. A space after the signature is refused, although the carriage returns of Windows line
  // ends are accepted above.
  const std::string cases[] = {
      "",
      "garbage",
      good.substr(0, good.rfind('\n', good.size() - 2) + 1),       // no global signature
      replace_line(good, 0, "a comment"),                          // comment without its prefix
      replace_line(good, 2, "comment: timestamp:1"),               // trusted comment without its prefix
      replace_line(good, 1, sig_line.substr(0, 96)),               // signature cut short
      replace_line(good, 1, base64(TestSigner::as_span(unknown_algorithm))),
      replace_line(good, 3, "AAAA"),                               // global signature of the wrong size
      replace_line(good, 1, sig_line + " "),
      good + "another line\n",
  };
  // Only the refusal is checked here, not the wording, so messages for malformed files can change
  // freely.
  for (auto& file : cases) EXPECT_FALSE(verify(key, file, data).ok()) << file;
}

}  // namespace
}  // namespace vorpin
