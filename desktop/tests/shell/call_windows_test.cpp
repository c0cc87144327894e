/*
 * Checks that a call destination of project, meeting and account is accepted or refused as a
 * whole, and that an accepted one turns into a window label, a page address and a window spec
 * without any change to its text. The tests take their input from one helper whose defaults are
 * valid ids, so a case states just the part it varies. Labels and addresses are compared as
 * complete strings, and the spec is then compared with what the label and address rules give for
 * the same destination.
 */
#include "shell/call_windows.h"

#include <gtest/gtest.h>

namespace vorpin {
namespace {

// The two ids differ, so a label or address that swapped meeting and account would fail the
// comparison.
const std::string kMeeting = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kAccount = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// Builds the struct without checking it, so refused values can be made here too; call_destination
// does the checking.
CallDestination dest(std::string project, std::string meeting = kMeeting, std::string account = kAccount) {
  return {std::move(project), std::move(meeting), std::move(account)};
}

TEST(CallWindows, DestinationsAreCheckedBeforeAnyWindow) {
  // The project becomes a path segment and the ids become query text, so characters that could
  // split either are refused. Length is pinned on both sides: 160 characters pass and 161 fail.
  // Ids pass with capitals, without hyphens, in braces or with a urn prefix, but not with a
  // missing digit, a leading space or trailing text.
  struct Case {
    CallDestination d;
    bool valid;
  } cases[] = {
      {dest("ab12cd34"), true},
      {dest("Team_Room-7"), true},
      {dest(std::string(160, 'x')), true},
      {dest(std::string(161, 'x')), false},
      {dest(""), false},
      {dest("a/b"), false},
      {dest("a.b"), false},
      {dest(".."), false},
      {dest("a b"), false},
      {dest("a?b"), false},
      {dest("a%2Fb"), false},
      {dest("caf\xc3\xa9"), false},
      {dest("p", "0F8FAD5B-D9CB-469F-A165-70867728950E"), true},
      {dest("p", "0f8fad5bd9cb469fa16570867728950e"), true},
      {dest("p", "{0f8fad5b-d9cb-469f-a165-70867728950e}"), true},
      {dest("p", "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e"), true},
      {dest("p", "not-a-uuid"), false},
      {dest("p", ""), false},
      {dest("p", kMeeting + "&mic=1"), false},
      {dest("p", kMeeting, "0f8fad5b-d9cb-469f-a165-70867728950"), false},
      {dest("p", kMeeting, " " + kAccount), false},
      {dest("p", kMeeting, ""), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call_destination(c.d).has_value(), c.valid) << c.d.project << " " << c.d.meeting << " " << c.d.account;
  }
}

TEST(CallWindows, LabelAndAddressCarryTheIdsAsSent) {
  const CallDestination d = *call_destination(dest("ab12cd34"));
  EXPECT_EQ(call_window_label(d), "call-" + kAccount + "-" + kMeeting);
  // The three flags are microphone, camera and compact, in that order: true, false, false gives
  // mic=1&cam=0&compact=0.
  EXPECT_EQ(call_page_address(d, true, false, false),
            "p/ab12cd34/meetings/" + kMeeting + "?join=1&account=" + kAccount + "&mic=1&cam=0&compact=0");
  EXPECT_EQ(call_page_address(d, false, true, true),
            "p/ab12cd34/meetings/" + kMeeting + "?join=1&account=" + kAccount + "&mic=0&cam=1&compact=1");

  // Capitals stay capitals and no spelling is rewritten: the page finds its window by its own ids.
  struct Spelling {
    std::string meeting, account;
  } spellings[] = {
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", "7C9E6679-7425-40DE-944B-E07FC1F90AE7"},
      {"0f8fad5bd9cb469fa16570867728950e", "urn:uuid:7c9e6679-7425-40de-944b-e07fc1f90ae7"},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}", "URN:UUID:7C9E667974254"
                                                 "0DE944BE07FC1F90AE7"},
  };
  for (const Spelling& s : spellings) {
    auto sent = call_destination(dest("Ab_1", s.meeting, s.account));
    // Stops the test here on a refusal, because the lines below dereference the optional.
    ASSERT_TRUE(sent) << s.meeting << " " << s.account;
    EXPECT_EQ(sent->meeting, s.meeting);
    EXPECT_EQ(sent->account, s.account);
    EXPECT_EQ(call_window_label(*sent), "call-" + s.account + "-" + s.meeting);
    EXPECT_EQ(call_page_address(*sent, false, false, false),
              "p/Ab_1/meetings/" + s.meeting + "?join=1&account=" + s.account + "&mic=0&cam=0&compact=0");
  }
  EXPECT_NE(call_window_label(dest("p", kMeeting, kAccount)), call_window_label(dest("p", kAccount, kMeeting)));
}

TEST(CallWindows, TheTwoForms) {
  struct Case {
    bool compact;
    int w, h, min_w, min_h;
    bool decorations, on_top;
  } cases[] = {
      {false, 1040, 700, 800, 600, true, false},
      {true, 340, 260, 300, 220, false, true},
  };
  for (const Case& c : cases) {
    const CallForm f = call_form(c.compact);
    EXPECT_EQ(f.size.width, c.w);
    EXPECT_EQ(f.size.height, c.h);
    EXPECT_EQ(f.min_size.width, c.min_w);
    EXPECT_EQ(f.min_size.height, c.min_h);
    EXPECT_EQ(f.decorations, c.decorations);
    EXPECT_EQ(f.always_on_top, c.on_top);

    const WindowSpec spec = call_window_spec(dest("ab12cd34"), true, true, c.compact);
    EXPECT_EQ(spec.label, "call-" + kAccount + "-" + kMeeting);
    // Ties the spec to the address function, whose exact text is checked in the test above.
    EXPECT_EQ(spec.url, call_page_address(dest("ab12cd34"), true, true, c.compact));
    EXPECT_EQ(spec.title, "Vorpin call");
    EXPECT_EQ(spec.size.width, c.w);
    EXPECT_EQ(spec.size.height, c.h);
    ASSERT_TRUE(spec.min_size.has_value());
    EXPECT_EQ(spec.min_size->width, c.min_w);
    EXPECT_EQ(spec.min_size->height, c.min_h);
    EXPECT_EQ(spec.decorations, c.decorations);
    EXPECT_EQ(spec.always_on_top, c.on_top);
    EXPECT_TRUE(spec.resizable);
    EXPECT_TRUE(spec.visible);
    EXPECT_TRUE(spec.focused);
    // Handlers are tested for presence only: permission and navigation have one, new windows have
    // none.
    EXPECT_TRUE(spec.on_permission);
    EXPECT_TRUE(spec.on_navigation);
    EXPECT_FALSE(spec.on_new_window);
  }
}

}  // namespace
}  // namespace vorpin
