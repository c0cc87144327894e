/*
 * Runs the source listing, its JSON form and the lookup of a single source against an in-memory
 * desktop. The fake hands out a monitor list and an ordered window list, and logs each window
 * property it is asked for, so the tests can check both the result and the questions that led to
 * it. Listing filters windows by state, size and title, while the lookup goes by kind and id
 * alone.
 */
#include "shell/capture_sources.h"

#include <gtest/gtest.h>

#include <map>

namespace vorpin {
namespace {

// A desktop whose every property can be set or made unreadable; it records what was asked.
struct FakeWindow {
  // The defaults describe a window that passes every filter, so a test sets only the property it
  // is about. An empty optional stands for a property that could not be read.
  std::optional<bool> minimized = false;
  std::optional<WindowSize> size = WindowSize{640, 480};
  std::optional<std::string> title = "Notes";
  std::optional<std::string> app = "Editor";
};

class FakeFacility final : public CaptureFacility {
 public:
  std::optional<std::vector<MonitorInfo>> monitor_list = std::vector<MonitorInfo>{{7, "HDMI-1"}};
  // Stays empty until the first add(), which means the window list itself is unavailable, not that
  // there are no windows.
  std::optional<std::vector<uint32_t>> window_order;
  std::map<uint32_t, FakeWindow> by_id;
  std::vector<std::string> asked;

  void add(uint32_t id, FakeWindow w) {
    if (!window_order) window_order.emplace();
    window_order->push_back(id);
    by_id[id] = std::move(w);
  }

  std::optional<std::vector<MonitorInfo>> monitors() override { return monitor_list; }
  std::optional<std::vector<uint32_t>> windows() override { return window_order; }
  // The comma operator logs the question first and then yields the stored value, so a question is
  // recorded even when the answer is empty.
  std::optional<bool> minimized(uint32_t w) override { return note(w, "minimized"), by_id[w].minimized; }
  std::optional<WindowSize> size(uint32_t w) override { return note(w, "size"), by_id[w].size; }
  std::optional<std::string> title(uint32_t w) override { return note(w, "title"), by_id[w].title; }
  std::optional<std::string> app_name(uint32_t w) override { return note(w, "app"), by_id[w].app; }
  // Grabbing gives no picture, since these tests only list and find.
  std::optional<Picture> grab_monitor(uint32_t) override { return std::nullopt; }
  std::optional<Picture> grab_window(uint32_t) override { return std::nullopt; }

 private:
  void note(uint32_t w, const char* what) { asked.push_back(std::to_string(w) + " " + what); }
};

// Flattens each source to "kind id name", so one comparison covers order, ids and names.
std::vector<std::string> names(const std::vector<Source>& sources) {
  std::vector<std::string> out;
  for (const Source& s : sources) out.push_back(s.kind + " " + std::to_string(s.id) + " " + s.name);
  return out;
}

TEST(CaptureSources, OffersScreensThenTheWindowsWorthSharing) {
  FakeFacility f;
  // A monitor without a name is still offered, with its id in place of the name: "Screen: 9".
  f.monitor_list = std::vector<MonitorInfo>{{7, "HDMI-1"}, {9, std::nullopt}};
  // The smallest size offered is 100 by 80, both bounds included: 99 by 80 and 100 by 79 are left
  // out.
  f.add(100, {.size = WindowSize{100, 80}, .title = "exactly big enough"});
  f.add(101, {.size = WindowSize{99, 80}});
  f.add(102, {.size = WindowSize{100, 79}});
  f.add(103, {.title = "   "});
  f.add(104, {.title = "\u3000\t\u00a0"});  // other white space counts too
  f.add(105, {.title = ""});
  f.add(106, {.title = "  leading spaces kept "});
  f.add(107, {.minimized = true});
  // The application name is the exception among the properties: unreadable or empty, it leaves the
  // part before the dash blank and the window is still offered.
  f.add(108, {.title = "no class", .app = std::nullopt});
  f.add(109, {.minimized = std::nullopt});  // each property that cannot be read leaves the window out
  f.add(110, {.size = std::nullopt});
  f.add(111, {.title = std::nullopt});
  f.add(112, {.title = "empty class", .app = ""});

  auto sources = list_sources(&f);
  ASSERT_TRUE(sources) << sources.error();
  EXPECT_EQ(names(*sources), (std::vector<std::string>{
                                 "screen 7 Screen: HDMI-1",
                                 "screen 9 Screen: 9",
                                 "window 100 Editor \u2014 exactly big enough",
                                 "window 106 Editor \u2014   leading spaces kept ",
                                 "window 108  \u2014 no class",
                                 "window 112  \u2014 empty class",
                             }));
  for (const Source& s : *sources) EXPECT_FALSE(s.audio_available);
}

// Pins the order minimized, size, title, application. Window 1 fails at the first question and is
// asked one thing, window 2 two, window 3 three, and window 4 passes and is asked all four.
TEST(CaptureSources, AsksEachWindowOnlyUntilAFilterFails) {
  FakeFacility f;
  f.add(1, {.minimized = true});
  f.add(2, {.size = WindowSize{50, 500}});
  f.add(3, {.title = " "});
  f.add(4, {});
  ASSERT_TRUE(list_sources(&f));
  EXPECT_EQ(f.asked, (std::vector<std::string>{"1 minimized", "2 minimized", "2 size", "3 minimized", "3 size",
                                               "3 title", "4 minimized", "4 size", "4 title", "4 app"}));
}

TEST(CaptureSources, ListingFailures) {
  FakeFacility no_screens;
  no_screens.monitor_list.reset();
  no_screens.add(1, {});
  auto refused = list_sources(&no_screens);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Could not list screens. Check screen-recording permission for Vorpin.");
  // A failed monitor list ends the listing before any window is examined.
  EXPECT_TRUE(no_screens.asked.empty());

  // A null facility is accepted and gives the same error as an unreadable monitor list.
  auto no_display = list_sources(nullptr);
  ASSERT_FALSE(no_display);
  EXPECT_EQ(no_display.error(), "Could not list screens. Check screen-recording permission for Vorpin.");

  FakeFacility no_windows;  // no window list: the screens are the whole answer
  auto screens = list_sources(&no_windows);
  ASSERT_TRUE(screens);
  EXPECT_EQ(names(*screens), std::vector<std::string>{"screen 7 Screen: HDMI-1"});
}

TEST(CaptureSources, SerialisesEachSourceWithItsKeysInOrder) {
  // The id is the largest 32-bit unsigned value, which would come out as -1 if it passed through a
  // signed 32-bit type. Quotes and backslashes in the name are escaped, while the dash stays as it
  // is.
  EXPECT_EQ(source_json(Source{"window", 4294967295u, "Files \u2014 \"a\\b\"", false}).dump(),
            "{\"kind\":\"window\",\"id\":4294967295,\"name\":\"Files \u2014 \\\"a\\\\b\\\"\",\"audio_available\":false}");
  EXPECT_EQ(source_json(Source{"screen", 7, "Screen: 7", false}).dump(),
            "{\"kind\":\"screen\",\"id\":7,\"name\":\"Screen: 7\",\"audio_available\":false}");
}

TEST(TargetFind, FindsUnfilteredSourcesByKindAndId) {
  auto f = std::make_shared<FakeFacility>();
  f->add(40, {.minimized = true});  // not offered, but found
  f->add(41, {.size = WindowSize{1, 1}});
  struct Case {
    const char* kind;
    uint32_t id;
    bool found;
  };
  // Window and screen ids are looked up separately: 40 is not found as a screen, nor 7 as a
  // window. The kind must match exactly, so "Screen" finds nothing.
  for (const Case& c : {Case{"window", 40, true}, Case{"window", 41, true}, Case{"window", 42, false},
                        Case{"screen", 7, true}, Case{"screen", 40, false}, Case{"window", 7, false},
                        Case{"Screen", 7, false}, Case{"monitor", 7, false}}) {
    EXPECT_EQ(Target::find(f, c.kind, c.id).has_value(), c.found) << c.kind << " " << c.id;
  }
  // Window 40 was found above; once the list cannot be read, the same lookup comes back empty.
  f->window_order.reset();
  EXPECT_FALSE(Target::find(f, "window", 40));
  f->monitor_list.reset();
  EXPECT_FALSE(Target::find(f, "screen", 7));
  EXPECT_TRUE(f->asked.empty());  // finding asks for no property
}

}  // namespace
}  // namespace vorpin
