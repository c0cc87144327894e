/*
 * Tests the handling of a process's command line: cutting its raw bytes into arguments, repairing
 * invalid UTF-8, and deciding whether a launch was made to open a link. It also covers the reverse
 * side, writing the launcher line that passes such a link to the program. Most tests are tables of
 * inputs and exact results, with the failing input shown in the message.
 */
#include "framework/core/deep_link_args.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vorpin {
namespace {

using Args = std::vector<std::string>;
const Args kSchemes = {"vorpin"};
constexpr const char* kLink = "vorpin://open/p/ab12cd34/tasks";

// The list must hold exactly two entries, the program and one address with a known scheme;
// anything before, after or in place of the link makes it an ordinary launch.
TEST(CurrentLink, OnlyALaunchWithOneLinkOfOurSchemesIsALinkLaunch) {
  struct Case {
    Args argv;
    std::optional<std::string> link;
  };
  for (const Case& c : {
           Case{{"/usr/bin/vorpin", kLink}, kLink},
           // Returned as written, not as the parser would serialise it.
           Case{{"/usr/bin/vorpin", "VORPIN://open/p/AB12cd34/tasks?x=%41"}, "VORPIN://open/p/AB12cd34/tasks?x=%41"},
           Case{{"/usr/bin/vorpin", "vorpin:settings"}, "vorpin:settings"},
           Case{{"/usr/bin/vorpin", "--flag", kLink}, std::nullopt},
           Case{{"/usr/bin/vorpin", kLink, "--flag"}, std::nullopt},
           Case{{"/usr/bin/vorpin", kLink, kLink}, std::nullopt},
           Case{{"/usr/bin/vorpin", "https://vorpin.app/open/p/ab12cd34/tasks"}, std::nullopt},
           Case{{"/usr/bin/vorpin", "vorpinx://open"}, std::nullopt},
           Case{{"/usr/bin/vorpin", "open/p/ab12cd34/tasks"}, std::nullopt},
           Case{{"/usr/bin/vorpin", "not an address"}, std::nullopt},
           Case{{"/usr/bin/vorpin", ""}, std::nullopt},
           Case{{"/usr/bin/vorpin"}, std::nullopt},
           Case{{}, std::nullopt},
           // The program path is never the link, whatever it looks like.
           Case{{kLink}, std::nullopt},
       }) {
    std::string shown;
    // Brackets keep empty arguments and those with spaces apart in a failure message.
    for (auto& a : c.argv) shown += "[" + a + "]";
    EXPECT_EQ(current_link(c.argv, kSchemes), c.link) << shown;
  }
}

TEST(CurrentLink, AnyOfSeveralSchemesMatchesWhateverItsCase) {
  // The configured scheme has capitals and the link has none, so both sides are compared without
  // regard to case. An empty scheme list matches nothing.
  const Args schemes = {"vorpin", "Vorpin-Dev"};
  EXPECT_EQ(current_link({"p", "vorpin-dev://x"}, schemes), "vorpin-dev://x");
  EXPECT_EQ(current_link({"p", "vorpin://x"}, schemes), "vorpin://x");
  EXPECT_EQ(current_link({"p", "vorpin://x"}, {}), std::nullopt);
}

TEST(LossyUtf8, KeepsValidTextAndReplacesEachBrokenRunOnce) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  // A literal such as "a\xFF" "b" is split because a hex escape takes in all hex digits that
  // follow, and "b" is one.
  for (const Case& c : {
           Case{"", ""},
           Case{"plain /tmp/x", "plain /tmp/x"},
           Case{"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
           Case{"a\xFF" "b", "a" + r + "b"},
           Case{"\xC3", r},                                // cut short at the end
           Case{"\xE2\x82" "A", r + "A"},                  // cut short: one replacement for the run
           Case{"\xC0\xAF", r + r},                        // overlong '/'
           Case{"\xED\xA0\x80", r + r + r},                // a surrogate
           Case{"\xF4\x90\x80\x80", r + r + r + r},        // past U+10FFFF
           Case{"\x80\x80", r + r},                        // lone continuation bytes
           Case{"\xE2\x82\xE2\x82\xAC", r + "\xE2\x82\xAC"},  // the breaking byte starts the next one
       }) {
    EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
  }
}

TEST(SplitCmdline, SplitsAtNulKeepingEmptyArgumentsAndRepairingBytes) {
  using namespace std::string_literals;
  EXPECT_EQ(split_cmdline(""), Args{});
  // NUL ends an argument and does not separate two, so a final NUL adds no empty argument, while
  // two in a row hold an empty one between them. The s suffix keeps these bytes in the string.
  EXPECT_EQ(split_cmdline("/bin/x\0"s), Args{"/bin/x"});
  EXPECT_EQ(split_cmdline("/bin/x\0\0b\0"s), (Args{"/bin/x", "", "b"}));
  // A process may rewrite its own command line and drop the last NUL.
  EXPECT_EQ(split_cmdline("/bin/x\0a"s), (Args{"/bin/x", "a"}));
  EXPECT_EQ(split_cmdline("/bin/x\0/tmp/\xFF\0"s), (Args{"/bin/x", "/tmp/\xEF\xBF\xBD"}));
}

TEST(OwnArguments, AreThisProcesssCommandLine) {
  auto args = own_arguments();
  ASSERT_FALSE(args.empty());
  // glibc sets this variable from argv[0], which gives a value independent of the function under
  // test.
  EXPECT_EQ(args[0], program_invocation_name);
}

TEST(DesktopExecLine, QuotesThePathOnlyWhenItHoldsAReservedCharacter) {
  struct Case {
    const char *path, *line;
  };
  // Percent signs are doubled whether or not the path is quoted, and alone they do not cause
  // quoting: "/100%u" becomes "/100%%u". Within quotes the double quote, backtick, dollar and
  // backslash get a backslash, while characters such as ; or & merely bring the quotes about. The
  // %u field stays outside them.
  for (const Case& c : {
           // Launchers that take the first word as the program need these bare.
           Case{"/usr/bin/vorpin", "/usr/bin/vorpin %u"},
           Case{"/home/ada/.local/bin/vorpin-1.0_x+y=z,@", "/home/ada/.local/bin/vorpin-1.0_x+y=z,@ %u"},
           Case{"/100%u", "/100%%u %u"},
           Case{"/opt/My App/vorpin", R"("/opt/My App/vorpin" %u)"},
           Case{R"(/a"b)", R"("/a\"b" %u)"},
           Case{"/a$HOME`x`", R"("/a\$HOME\`x\`" %u)"},
           Case{R"(/a\b)", R"("/a\\b" %u)"},
           Case{"/50%~", R"("/50%%~" %u)"},
           Case{"/a'b;c&d|e", R"("/a'b;c&d|e" %u)"},
           Case{"/t\tab", "\"/t\tab\" %u"},
       }) {
    EXPECT_EQ(desktop_exec_line(c.path), c.line) << c.path;
  }
}

}  // namespace
}  // namespace vorpin
