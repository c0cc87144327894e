#include "shell/screen_capture.h"

#include <gtest/gtest.h>

namespace vorpin {
namespace {

TEST(Captures, StopWindowStopsOnlyThatWindowsSessions) {
  Captures captures;
  auto a = std::make_shared<Session>("call-1-2");
  auto b = std::make_shared<Session>("main");
  auto c = std::make_shared<Session>("call-1-2");
  captures.sessions = {{"a", a}, {"b", b}, {"c", c}};
  captures.stop_window("call-1-2");
  EXPECT_TRUE(a->stop);
  EXPECT_FALSE(b->stop);
  EXPECT_TRUE(c->stop);
  // Sessions stay until their own threads remove them.
  EXPECT_EQ(captures.size(), 3u);
  captures.stop_window("nobody");
  EXPECT_FALSE(b->stop);
}

TEST(Captures, NewSessionsStartReadyWithFullAudioCredit) {
  Session s("main");
  EXPECT_EQ(s.audio_credits.load(), 4u);
  EXPECT_TRUE(s.ready);
  EXPECT_FALSE(s.stop);
}

}  // namespace
}  // namespace vorpin
