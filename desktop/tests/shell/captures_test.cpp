/*
 * Exercises the life of capture sessions: starting, pacing by acknowledgement, stopping and
 * announcing the end. A fake environment supplies the frame source and reports frames and ends to
 * a shared probe, which the tests wait on because sessions run on their own threads. Most tests
 * start a session through begin and await_start and then steer it by id and owner. The others
 * place sessions in the map directly, or build a pending start by hand, so that no thread
 * interferes with the state they check.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "shell/screen_capture.h"

namespace vorpin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the sessions of one test did: frames taken, and the ends announced.
struct Probe {
  // Atomic because session threads change it while the test thread reads it.
  std::atomic<int> frames{0};
  std::atomic<bool> grab_fails{false};
  // Guards the two records of ends below; cv is notified when they change.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> ended;
  std::map<std::string, Clock::time_point> ended_at;

  // Checks the record as well as the signal, so an end announced before this call still counts.
  // Returns false when the timeout passes first.
  bool wait_ended(const std::string& id, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, timeout, [&] { return ended_at.count(id) > 0; });
  }
  size_t ends() {
    std::lock_guard lock(mu);
    return ended.size();
  }
};

// Both callbacks hold the probe by shared pointer, so it stays alive for a session that outlasts
// the test body.
CaptureEnv fake_env(const std::shared_ptr<Probe>& probe, Pacing pacing, bool source_exists = true) {
  CaptureEnv env;
  env.pacing = pacing;
  env.find = [probe, source_exists](const std::string&, uint32_t) -> std::optional<FrameTaker> {
    // No taker means the source does not exist, which is a different case from a taker whose grab
    // fails below.
    if (!source_exists) return std::nullopt;
    return FrameTaker([probe]() -> std::optional<std::vector<uint8_t>> {
      if (probe->grab_fails) return std::nullopt;
      ++probe->frames;
      return std::vector<uint8_t>{0xff, 0xd8, 0xff, 0xd9};
    });
  };
  env.ended = [probe](const std::string& id) {
    std::lock_guard lock(probe->mu);
    // The list keeps repeats and the map does not, so ends() would show a session that announced
    // its end twice.
    probe->ended.push_back(id);
    probe->ended_at[id] = Clock::now();
    probe->cv.notify_all();
  };
  return env;
}

// Runs whatever is posted at once on the calling thread, so no event loop is needed.
std::shared_ptr<Channel> test_channel() {
  return std::make_shared<Channel>("c", [](std::function<void()> fn) { fn(); });
}

CaptureRequest request(const std::string& owner, const std::string& kind = "screen", bool share_audio = false) {
  return CaptureRequest{kind, 1, test_channel(), test_channel(), share_audio, owner};
}

// The two differ only in the pass length. The 20-second idle limit is long enough that no test
// using them reaches it.
constexpr Pacing kFast{20ms, 20'000ms, 5'000ms};
constexpr Pacing kSlow{150ms, 20'000ms, 5'000ms};

// An error can come from begin, which refuses before there is anything to wait for, or from the
// wait for the session's own answer.
Result<std::string> start(Captures& c, CaptureRequest r, CaptureEnv env) {
  auto starting = c.begin(std::move(r), std::move(env));
  if (!starting) return fail(starting.error());
  return Captures::await_start(*starting, 5s);
}

// Polls every 5 ms, with one last check after the deadline so a condition met during the final
// sleep is not missed.
template <class F>
bool eventually(F done, std::chrono::milliseconds timeout = 30s) {
  for (auto end = Clock::now() + timeout; Clock::now() < end; std::this_thread::sleep_for(5ms))
    if (done()) return true;
  return done();
}

TEST(Captures, RefusesOtherKindsAndMoreThanTwoSessions) {
  auto captures = std::make_shared<Captures>();
  auto probe = std::make_shared<Probe>();
  // Kinds are matched exactly, so a different case is refused just like an unknown word.
  for (const char* kind : {"Screen", "WINDOW", "monitor", ""}) {
    auto r = start(*captures, request("main", kind), fake_env(probe, kFast));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Choose a screen or window");
  }
  EXPECT_EQ(captures->size(), 0u);

  auto first = start(*captures, request("main"), fake_env(probe, kFast));
  auto second = start(*captures, request("call-a-b", "window"), fake_env(probe, kFast));
  ASSERT_TRUE(first && second);
  // The length of a UUID written with hyphens.
  EXPECT_EQ(first->size(), 36u);
  EXPECT_NE(*first, *second);
  // The limit counts every window's sessions together.
  auto third = start(*captures, request("call-c-d"), fake_env(probe, kFast));
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error(), "Stop another screen capture before starting this one");

  captures->stop(*first, "main");
  // Stopping only asks; the place is free once the end is announced, so the next start has to wait
  // for that.
  ASSERT_TRUE(probe->wait_ended(*first));
  EXPECT_TRUE(start(*captures, request("call-c-d"), fake_env(probe, kFast)));
  captures->stop_window("call-a-b");
  captures->stop_window("call-c-d");
  // stop_window returns before the sessions are gone, hence the polling.
  EXPECT_TRUE(eventually([&] { return captures->size() == 0; }));
}

TEST(Captures, SoundIsRefusedAndLeavesNoSessionAndNoEnd) {
  auto captures = std::make_shared<Captures>();
  auto probe = std::make_shared<Probe>();
  auto r = start(*captures, request("main", "screen", true), fake_env(probe, kFast));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "System sound sharing is not available on this platform yet.");
  // Gone before the page hears of it, so an immediate retry without sound is not refused by the limit.
  EXPECT_EQ(captures->size(), 0u);
  // Ten passes of 20 ms, time enough for a stray frame or end to show up.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(probe->ends(), 0u);
  EXPECT_EQ(probe->frames, 0);
}

TEST(Captures, AMissingSourceAnswersTheIdAndThenEndsWithoutAFrame) {
  auto captures = std::make_shared<Captures>();
  auto probe = std::make_shared<Probe>();
  // The start succeeds even though the source is missing, so the page learns of the failure
  // through the end of the session.
  auto id = start(*captures, request("main"), fake_env(probe, kFast, false));
  ASSERT_TRUE(id);
  ASSERT_TRUE(probe->wait_ended(*id));
  EXPECT_EQ(probe->frames, 0);
  EXPECT_EQ(captures->size(), 0u);
}

TEST(Captures, SendsOneFramePerAcknowledgementOfTheOwner) {
  auto captures = std::make_shared<Captures>();
  auto probe = std::make_shared<Probe>();
  // The long pass leaves room for several acknowledgements to fall between two passes.
  auto id = start(*captures, request("main"), fake_env(probe, kSlow));
  ASSERT_TRUE(id);
  // The first frame comes unasked, then nothing until the page acknowledges.
  ASSERT_TRUE(eventually([&] { return probe->frames == 1; }));
  std::this_thread::sleep_for(3 * kSlow.pass);
  EXPECT_EQ(probe->frames, 1);

  // Several acknowledgements between two passes release one frame.
  captures->acknowledge(*id, "main");
  // An acknowledgement marks the session ready and is not counted: three in a row take the total
  // from 1 to 2, not to 4.
  captures->acknowledge(*id, "main");
  captures->acknowledge(*id, "main");
  std::this_thread::sleep_for(3 * kSlow.pass);
  EXPECT_EQ(probe->frames, 2);

  // Another window's acknowledgement and stop do nothing.
  captures->acknowledge(*id, "call-x-y");
  captures->stop(*id, "call-x-y");
  captures->stop("no-such-id", "main");
  std::this_thread::sleep_for(3 * kSlow.pass);
  EXPECT_EQ(probe->frames, 2);
  EXPECT_EQ(captures->size(), 1u);

  const auto asked = Clock::now();
  captures->stop(*id, "main");
  ASSERT_TRUE(probe->wait_ended(*id));
  // The session notices the stop on its own thread, so the end may take up to two passes plus 100
  // ms of slack, 400 ms here.
  EXPECT_LE(probe->ended_at[*id] - asked, 2 * kSlow.pass + 100ms);
  EXPECT_EQ(captures->size(), 0u);
  // An acknowledgement for an ended session has nothing to act on.
  captures->acknowledge(*id, "main");
  std::this_thread::sleep_for(2 * kSlow.pass);
  EXPECT_EQ(probe->frames, 2);
  EXPECT_EQ(probe->ends(), 1u);
}

TEST(Captures, APageThatNeverAcknowledgesGetsOneFrameThenTheEnd) {
  auto captures = std::make_shared<Captures>();
  auto probe = std::make_shared<Probe>();
  // A short idle limit of 400 ms, so the end must come more than 400 and less than 900 ms after
  // the start.
  const Pacing pacing{20ms, 400ms, 5'000ms};
  const auto started = Clock::now();
  auto id = start(*captures, request("main"), fake_env(probe, pacing));
  ASSERT_TRUE(id);
  ASSERT_TRUE(probe->wait_ended(*id));
  EXPECT_EQ(probe->frames, 1);
  const auto waited = probe->ended_at[*id] - started;
  EXPECT_GT(waited, pacing.idle_limit);
  EXPECT_LT(waited, pacing.idle_limit + 500ms);
}

TEST(Captures, AFailedGrabOrAGonePageEndsTheSession) {
  auto captures = std::make_shared<Captures>();
  auto probe = std::make_shared<Probe>();
  probe->grab_fails = true;
  auto failed = start(*captures, request("main"), fake_env(probe, kFast));
  ASSERT_TRUE(failed);
  EXPECT_TRUE(probe->wait_ended(*failed));

  probe->grab_fails = false;
  auto r = request("main");
  // Keeps a handle on the channel, because the request is moved away in the next line.
  auto frames = r.frames;
  auto gone = start(*captures, std::move(r), fake_env(probe, kFast));
  ASSERT_TRUE(gone);
  ASSERT_TRUE(eventually([&] { return probe->frames == 1; }));
  frames->close();  // the page reloaded
  // Releases another frame, so the session meets the closed channel in a send. Waiting for the
  // 20-second idle limit instead would outlast the 5 seconds that wait_ended allows.
  captures->acknowledge(*gone, "main");
  EXPECT_TRUE(probe->wait_ended(*gone));
  EXPECT_EQ(captures->size(), 0u);
}

TEST(Captures, StopWindowStopsOnlyThatWindowsSessions) {
  Captures captures;
  auto a = std::make_shared<Session>("call-1-2");
  auto b = std::make_shared<Session>("main");
  auto c = std::make_shared<Session>("call-1-2");
  // These sessions have no threads, so nothing but stop_window can change their flags or the map.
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

TEST(Captures, AudioAcknowledgementsNeverRaiseTheCreditPastFour) {
  Captures captures;
  auto s = std::make_shared<Session>("main");
  captures.sessions = {{"a", s}};
  // The credit is already full at 4, and an extra acknowledgement leaves it there.
  captures.acknowledge_audio("a", "main");
  EXPECT_EQ(s->audio_credits.load(), 4u);
  s->audio_credits = 1;
  // A wrong owner and an unknown id are both ignored, so the credit stays at 1.
  captures.acknowledge_audio("a", "call-1-2");
  captures.acknowledge_audio("b", "main");
  EXPECT_EQ(s->audio_credits.load(), 1u);
  // Five acknowledgements on a credit of 1 would make 6 without the cap.
  for (int i = 0; i < 5; ++i) captures.acknowledge_audio("a", "main");
  EXPECT_EQ(s->audio_credits.load(), 4u);
}

TEST(Captures, AStartThatNeverAnswersIsStoppedWithASentenceAboutWhatWasAsked) {
  struct Case {
    bool share_audio;
    bool sender_dropped;
    const char* error;
  };
  for (const Case& c : {
           Case{false, false, "Screen capture did not start. Try sharing again."},
           Case{false, true, "Screen capture did not start. Try sharing again."},
           Case{true, false, "System sound did not start. Try sharing again."},
           Case{true, true, "System sound did not start. Try sharing again."},
       }) {
    Starting s;
    s.id = "id";
    s.session = std::make_shared<Session>("main");
    s.share_audio = c.share_audio;
    // The sender stays alive but silent through the wait, so in the cases that keep it the 50 ms
    // timeout decides.
    auto [sender, receiver] = oneshot<StartResult>();
    s.started = std::move(receiver);
    // Assigning an empty sender destroys the original, so the receiver is left with no one to
    // answer it.
    if (c.sender_dropped) sender = OneShotSender<StartResult>();
    auto r = Captures::await_start(s, 50ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    // The stop flag is set on failure, so a session that gets going late would not keep running
    // after the page was told it did not start.
    EXPECT_TRUE(s.session->stop);
  }
}

}  // namespace
}  // namespace vorpin
