#include "shell/media/local_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "shell/media/media_engine.h"
#include "shell/media/peer_connection.h"

namespace vorpin::media {
namespace {

using namespace std::chrono_literals;

// What the receiving side decodes: frames with their mean brightness, sound, tracks.
class Receiver : public PeerObserver {
 public:
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::pair<unsigned, std::string>> candidates;
  std::string state = "new";
  std::vector<TrackInfo> tracks;
  int frames = 0, width = 0, height = 0;
  double brightness = -1;  // mean of the last frame's red, green and blue, 0..255
  int audio = 0;

  template <class F>
  void with(F f) {
    {
      std::lock_guard g(mu);
      f();
    }
    cv.notify_all();
  }
  void on_ice_candidate(unsigned m, const std::string& c) override { with([&] { candidates.emplace_back(m, c); }); }
  void on_connection_state(const std::string& s) override { with([&] { state = s; }); }
  void on_track(const TrackInfo& t) override { with([&] { tracks.push_back(t); }); }
  void on_video_frame(const VideoFrame& f) override {
    double sum = 0;
    const size_t row = size_t(f.width) * 4;
    for (int y = 0; y < f.height; y += 8)
      for (size_t x = 0; x < row; x += 32) {
        const uint8_t* p = f.data.data() + f.offset[0] + size_t(f.stride[0]) * size_t(y) + x;
        sum += (p[0] + p[1] + p[2]) / 3.0;
      }
    const double n = double((f.height + 7) / 8) * double((row + 31) / 32);
    with([&] {
      ++frames;
      width = f.width;
      height = f.height;
      brightness = sum / n;
    });
  }
  void on_audio(const AudioChunk&) override { with([&] { ++audio; }); }
};

// The page's side of a source: takes the first pictures offered.
class Preview : public SourceObserver {
 public:
  std::mutex mu;
  int wanted = 3;
  int frames = 0;
  bool whole = true;
  float level = 0;
  bool wants_frame() override {
    std::lock_guard g(mu);
    return wanted > 0 && wanted--;
  }
  void on_frame(const VideoFrame& f) override {
    std::lock_guard g(mu);
    ++frames;
    whole = whole && f.format == FrameFormat::rgba && f.width == 640 && f.height == 360 &&
            f.data.size() >= size_t(f.stride[0]) * 360;
  }
  void on_level(float rms) override {
    std::lock_guard g(mu);
    level = std::max(level, rms);
  }
};

bool wait_for(Receiver& r, const std::function<bool()>& done, const std::function<void()>& between = {},
              std::chrono::seconds limit = 30s) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (between) between();
    std::unique_lock g(r.mu);
    if (done()) return true;
    r.cv.wait_for(g, 20ms);
  }
  std::lock_guard g(r.mu);
  return done();
}

void pump(Receiver& from, PeerConnection& to) {
  std::deque<std::pair<unsigned, std::string>> batch;
  {
    std::lock_guard g(from.mu);
    batch.swap(from.candidates);
  }
  for (const auto& [m, c] : batch) EXPECT_TRUE(to.add_ice_candidate(m, c).ok()) << c;
}

SourceSpec test_source(SourceKind kind, int width = 640, int height = 360, int fps = 30) {
  SourceSpec s;
  s.kind = kind;
  s.test = true;
  s.width = width;
  s.height = height;
  s.fps = fps;
  return s;
}

const TrackStats* find_stats(const std::vector<TrackStats>& all, MediaKind kind) {
  for (const auto& t : all)
    if (t.kind == kind) return &t;
  return nullptr;
}

TEST(LocalSource, SourcesFeedSendersThatCarryTheirNamesAndSoundPlaysOnlyWhenAsked) {
  ASSERT_TRUE(engine_available().ok) << engine_available().message;
  const int before = live_pipelines();
  auto preview = std::make_shared<Preview>();
  auto camera = LocalSource::open(test_source(SourceKind::camera), preview);
  auto mic = LocalSource::open(test_source(SourceKind::microphone), preview);
  ASSERT_TRUE(camera.ok()) << camera.error();
  ASSERT_TRUE(mic.ok()) << mic.error();
  EXPECT_EQ((*camera)->settings().width, 640);
  EXPECT_EQ((*mic)->settings().rate, 48000);

  auto ra = std::make_shared<Receiver>();
  auto rb = std::make_shared<Receiver>();
  auto a = PeerConnection::create({}, ra);
  // The sound server's speaker, or where there is none (as in a test run), one that plays to nobody.
  auto b = PeerConnection::create({}, rb);
  ASSERT_TRUE(a.ok() && b.ok());
  PeerConnection& pa = **a;
  PeerConnection& pb = **b;
  auto video = pa.add_sender({MediaKind::video, Direction::sendonly, "stream-1", "track-v"});
  auto audio = pa.add_sender({MediaKind::audio, Direction::sendonly, "stream-1", "track-a"});
  ASSERT_TRUE(video.ok()) << video.error();
  ASSERT_TRUE(audio.ok()) << audio.error();
  EXPECT_FALSE(pa.add_sender({MediaKind::video, Direction::sendonly, "a b", "c"}).ok());
  EXPECT_FALSE(pa.add_sender({MediaKind::video, Direction::recvonly, "s", "t"}).ok());
  EXPECT_FALSE(pa.replace_source(*video, *mic).ok());
  ASSERT_TRUE(pa.replace_source(*video, *camera).ok());
  ASSERT_TRUE(pa.replace_source(*audio, *mic).ok());

  auto offer = pa.create_offer();
  ASSERT_TRUE(offer.ok()) << offer.error();
  // Each section names the page's stream and track; a bundled section keeps a port.
  EXPECT_NE(offer->sdp.find("a=msid:stream-1 track-v"), std::string::npos) << offer->sdp;
  EXPECT_NE(offer->sdp.find("a=msid:stream-1 track-a"), std::string::npos) << offer->sdp;
  EXPECT_NE(offer->sdp.find(" msid:stream-1 track-v\r\n"), std::string::npos) << offer->sdp;
  EXPECT_EQ(offer->sdp.find("m=audio 0 "), std::string::npos) << offer->sdp;
  ASSERT_TRUE(pa.set_local_description(*offer).ok());
  ASSERT_TRUE(pb.set_remote_description(*offer).ok());
  auto answer = pb.create_answer();
  ASSERT_TRUE(answer.ok());
  ASSERT_TRUE(pb.set_local_description(*answer).ok());
  ASSERT_TRUE(pa.set_remote_description(*answer).ok());
  auto trickle = [&] {
    pump(*ra, pb);
    pump(*rb, pa);
  };
  ASSERT_TRUE(wait_for(*rb, [&] { return rb->state == "connected"; }, trickle)) << rb->state;

  ASSERT_TRUE(wait_for(*rb, [&] { return rb->frames >= 15 && rb->audio >= 10; }, trickle))
      << rb->frames << " frames, " << rb->audio << " audio buffers";
  {
    std::lock_guard g(rb->mu);
    EXPECT_EQ(rb->width, 640);
    EXPECT_EQ(rb->height, 360);
    EXPECT_GT(rb->brightness, 20);  // the test picture, not black
  }
  {
    std::lock_guard g(preview->mu);
    EXPECT_EQ(preview->frames, 3);  // as many as it asked for
    EXPECT_TRUE(preview->whole);
    EXPECT_GT(preview->level, 0.05f);
  }

  // Remote sound reaches the speaker only once the page plays it.
  const auto received = pb.track_stats();
  const TrackStats* sound = find_stats(received, MediaKind::audio);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->played, 0u);
  const std::string sound_id = sound->id;
  EXPECT_FALSE(pb.set_track_audio(sound_id, 1.5, false).ok());
  EXPECT_FALSE(pb.set_track_audio("remote-99", 1, false).ok());
  ASSERT_TRUE(pb.set_track_audio(sound_id, 0.8, false).ok());
  ASSERT_TRUE(wait_for(*rb, [&] {
    auto s = pb.track_stats();
    const TrackStats* t = find_stats(s, MediaKind::audio);
    return t && t->played >= 20 && t->played_level > 0.05f;
  }));
  pb.set_audio_output("no-such-speaker");  // changed while playing; an unknown one falls back
  const uint64_t before_swap = [&] {
    auto s = pb.track_stats();
    return find_stats(s, MediaKind::audio)->played;
  }();
  ASSERT_TRUE(wait_for(*rb, [&] {
    auto s = pb.track_stats();
    return find_stats(s, MediaKind::audio)->played >= before_swap + 20;
  }));

  // A disabled camera sends black pictures, as a disabled track does.
  (*camera)->set_enabled(false);
  ASSERT_TRUE(wait_for(*rb, [&] { return rb->brightness >= 0 && rb->brightness < 20; }, trickle)) << rb->brightness;
  (*camera)->set_enabled(true);

  // Without a source the sender takes nothing, while the source runs on.
  ASSERT_TRUE(pa.replace_source(*video, nullptr).ok());
  auto pushed = [&] {
    for (const auto& s : pa.sender_stats())
      if (s.transceiver == *video) return s.pushed;
    return uint64_t(0);
  };
  const uint64_t was = pushed();
  const uint64_t source_was = (*camera)->buffers();
  ASSERT_TRUE(wait_for(*rb, [&] { return (*camera)->buffers() >= source_was + 15; }));
  EXPECT_EQ(pushed(), was);
  // And an inactive one takes nothing either.
  ASSERT_TRUE(pa.replace_source(*video, *camera).ok());
  ASSERT_TRUE(wait_for(*rb, [&] { return pushed() > was; }));
  ASSERT_TRUE(pa.set_sender_active(*video, false).ok());
  const uint64_t paused = pushed();
  const uint64_t source_paused = (*camera)->buffers();
  ASSERT_TRUE(wait_for(*rb, [&] { return (*camera)->buffers() >= source_paused + 15; }));
  EXPECT_EQ(pushed(), paused);

  pa.close();
  pb.close();
  (*camera)->close();
  (*mic)->close();
  a->reset();
  b->reset();
  camera->reset();
  mic->reset();
  EXPECT_EQ(live_pipelines(), before);
}

// The page's side of a screen source: the size of the pictures it gets, and the end.
class ScreenWatch : public SourceObserver {
 public:
  std::mutex mu;
  int frames = 0, width = 0, height = 0;
  std::string ended;
  bool wants_frame() override { return true; }
  void on_frame(const VideoFrame& f) override {
    std::lock_guard g(mu);
    ++frames;
    width = f.width;
    height = f.height;
  }
  void on_ended(const std::string& why) override {
    std::lock_guard g(mu);
    ended = why;
  }
};

TEST(LocalSource, AScreenIsSentFromTheShellsPicturesInItsShapeAndEndsWhenTheyStop) {
  ASSERT_TRUE(engine_available().ok) << engine_available().message;
  const int before = live_pipelines();
  std::atomic<int> grabs{0};
  std::atomic<int> last{1 << 30};
  SourceSpec spec;
  spec.kind = SourceKind::screen;
  spec.width = 1280;
  spec.height = 720;
  spec.fps = 15;
  spec.preview_width = 320;
  spec.preview_height = 180;
  spec.grab = [&]() -> std::optional<RawPicture> {
    const int n = grabs.fetch_add(1);
    if (n >= last.load()) return std::nullopt;
    RawPicture p;
    p.width = 1000;
    p.height = 500;
    p.pixels.assign(size_t(p.width) * size_t(p.height) * 4, uint8_t(n * 17));
    return p;
  };
  auto watch = std::make_shared<ScreenWatch>();
  auto screen = LocalSource::open(spec, watch);
  ASSERT_TRUE(screen.ok()) << screen.error();
  // Wider than 16:9, so the width decides: 1000 x 500 grows to no more than it is.
  EXPECT_EQ((*screen)->settings().width, 1000);
  EXPECT_EQ((*screen)->settings().height, 500);
  auto until = std::chrono::steady_clock::now() + 30s;
  auto frames = [&] {
    std::lock_guard g(watch->mu);
    return watch->frames;
  };
  while (frames() < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  {
    std::lock_guard g(watch->mu);
    EXPECT_GE(watch->frames, 3);
    EXPECT_EQ(watch->width, 320);
    EXPECT_EQ(watch->height, 160);
  }
  last = grabs.load() + 2;
  while ((*screen)->buffers() == 0 || !(*screen)->ended()) {
    if (std::chrono::steady_clock::now() > until) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE((*screen)->ended());
  {
    std::lock_guard g(watch->mu);
    EXPECT_EQ(watch->ended, "The shared screen or window is gone.");
  }
  (*screen)->close();
  screen->reset();
  EXPECT_EQ(live_pipelines(), before);

  spec.grab = [] { return std::optional<RawPicture>(); };
  auto nothing = LocalSource::open(spec, nullptr);
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error(), kNotCaptured);
}

TEST(LocalSource, RefusesWhatCannotBeOpened) {
  ASSERT_TRUE(engine_available().ok) << engine_available().message;
  const int before = live_pipelines();
  SourceSpec unplugged;
  unplugged.device = "0123456789abcdef";
  auto missing = LocalSource::open(unplugged, nullptr);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), kDeviceNotFound);
  for (SourceSpec bad : {test_source(SourceKind::camera, 15), test_source(SourceKind::camera, 640, 2000),
                         test_source(SourceKind::camera, 641), test_source(SourceKind::camera, 640, 360, 0),
                         test_source(SourceKind::camera, 640, 360, 120)}) {
    auto r = LocalSource::open(bad, nullptr);
    EXPECT_FALSE(r.ok()) << bad.width << "x" << bad.height << "@" << bad.fps;
  }
  EXPECT_EQ(live_pipelines(), before);
}

}  // namespace
}  // namespace vorpin::media
