/*
 * Checks valid_label from both sides: labels that must pass, strings that must fail, and a sweep
 * over every byte value, so a change to the accepted alphabet shows up here.
 */
#include "framework/core/label.h"

#include <gtest/gtest.h>

#include <string>

namespace vorpin {
namespace {

TEST(ValidLabel, AcceptsTheLabelAlphabet) {
  for (const char* label : {"main", "a", "Z", "0", "settings/advanced", "tab:1", "my_window-2",
                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-/:_"})
    EXPECT_TRUE(valid_label(label)) << label;
}

TEST(ValidLabel, RejectsEverythingElse) {
  for (const char* label : {"", " main", "main ", "a b", "a.b", "a\\b", "a@b", "a\tb", "a\nb", "a#b", "a?b",
                            "caf\xc3\xa9", "<script>", "a%20b", "a+b", "a*b"})
    EXPECT_FALSE(valid_label(label)) << label;
  // The explicit length keeps the NUL and the "b" after it; without it the string would end at
  // "a", which is valid.
  EXPECT_FALSE(valid_label(std::string("a\0b", 3)));
  // Every byte outside the alphabet, alone and after a valid prefix.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-/:_";
  // An int counter, because an unsigned char could never reach 256 and the loop would not end.
  for (int c = 0; c < 256; ++c) {
    std::string one(1, static_cast<char>(c));
    bool in = alphabet.find(static_cast<char>(c)) != std::string::npos;
    EXPECT_EQ(valid_label(one), in) << c;
    EXPECT_EQ(valid_label("ok" + one), in) << c;
  }
}

}  // namespace
}  // namespace vorpin
