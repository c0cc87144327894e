/*
 * Checks the two steps of naming a download: deciding whether a suggested name may be used, and
 * numbering it. A name is either accepted unchanged or refused with an empty result; it is never
 * repaired.
 */
#include "framework/core/download_name.h"

#include <gtest/gtest.h>

#include <string>

namespace vorpin {
namespace {

TEST(DownloadName, KeepsANameThatStaysInTheFolder) {
  struct Case {
    // A std::string rather than a char pointer, because one case holds a NUL and needs its
    // explicit length of 11.
    std::string suggested;
    bool kept;
  } cases[] = {
      {"Vorpin-task-report-2026-12-16.pdf", true},
      {"Launch board.png", true},
      {"caf\xc3\xa9 menu.ics", true},
      {"a..b.pdf", true},
      {".hidden", true},
      {"...", true},
      {std::string(255, 'a'), true},
      {std::string(256, 'a'), false},
      {"", false},
      {".", false},
      {"..", false},
      {"../report.pdf", false},
      {"reports/q1.pdf", false},
      {"/etc/passwd", false},
      {"..\\report.pdf", false},
      {std::string("re\0port.pdf", 11), false},
      {"report\n.pdf", false},
      {"report\t.pdf", false},
      {"bell\x07.pdf", false},
      {"esc\x1b[31m.pdf", false},
      {"del\x7f.pdf", false},
      {"c1\xc2\x85.pdf", false},
      {"c1\xc2\x9f.pdf", false},
      // A character just past the control block is text.
      {"nbsp\xc2\xa0.pdf", true},
      // Not UTF-8: a lone continuation byte, a cut sequence.
      {"bad\x80.pdf", false},
      {"cut\xc3", false},
  };
  for (const Case& c : cases) {
    auto got = safe_download_name(c.suggested);
    EXPECT_EQ(got.has_value(), c.kept) << c.suggested;
    // An empty optional must not be dereferenced, and refused names have nothing more to compare.
    if (got) {
      EXPECT_EQ(*got, c.suggested);
    }
  }
}

// The number goes before the last dot, so "archive.tar.gz" becomes "archive.tar (1).gz". A leading
// dot does not start an extension, and 0 leaves the name alone.
TEST(DownloadName, NumbersBeforeTheExtension) {
  struct Case {
    std::string name;
    unsigned n;
    std::string numbered;
  } cases[] = {
      {"report.pdf", 0, "report.pdf"},
      {"report.pdf", 1, "report (1).pdf"},
      {"report.pdf", 12, "report (12).pdf"},
      {"archive.tar.gz", 1, "archive.tar (1).gz"},
      {"notes", 2, "notes (2)"},
      {".hidden", 1, ".hidden (1)"},
      {"trailing.", 1, "trailing (1)."},
  };
  for (const Case& c : cases) EXPECT_EQ(numbered_name(c.name, c.n), c.numbered) << c.name << " " << c.n;
}

}  // namespace
}  // namespace vorpin
