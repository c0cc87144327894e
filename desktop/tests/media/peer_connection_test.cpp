/*
 * Joins two real connections inside one process and checks what passes between them, which input
 * is refused, and that the count of live pipelines returns to where it began. Engine callbacks
 * land in a Recorder, which stores them under its mutex; the test thread waits on that record and
 * carries ICE candidates across by hand in the meantime. Descriptions have to be exchanged before
 * candidates are pumped, because a connection that has no remote description yet turns candidates
 * away. The last test goes through the engine that keeps connections by window and checks its
 * limit, its ownership rule and its closing.
 */
#include "shell/media/peer_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>
#include <deque>
#include <functional>
#include <mutex>

#include "shell/media/media_engine.h"
#include "wait_for.h"

namespace vorpin::media {
namespace {

using namespace std::chrono_literals;

// Records what a connection reports; every event wakes the test's waits.
class Recorder : public PeerObserver {
 public:
  struct Candidate {
    unsigned mline;
    std::string line;
  };
  // Guards the fields below. Callbacks write them while the test thread reads, so a test takes
  // this lock itself or reads inside a wait_for condition, which already holds it; taking it again
  // there would deadlock.
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Candidate> candidates;
  // Holds the starting value until the first state event, so a wait that times out can still print
  // something meaningful.
  std::string state = "new";
  std::vector<ChannelInfo> remote_channels;
  std::vector<int> opened;
  std::vector<std::string> texts;
  std::vector<std::vector<uint8_t>> binaries;
  std::vector<TrackInfo> tracks;
  // Counts whole pictures only; the width and height are those of the latest one counted.
  int frames = 0, frame_width = 0, frame_height = 0;
  int audio_chunks = 0;
  float loudest = 0;
  std::vector<std::string> errors;

  // Runs the change under the lock and notifies after releasing it, so a woken waiter doesn't run
  // straight into a mutex that is still held. A wake that comes between two looks costs little, as
  // wait_for looks again after at most 20 ms.
  template <class F>
  void with(F f) {
    {
      std::lock_guard g(mu);
      f();
    }
    cv.notify_all();
  }
  void on_ice_candidate(unsigned mline, const std::string& c) override {
    with([&] { candidates.push_back({mline, c}); });
  }
  void on_connection_state(const std::string& s) override {
    with([&] { state = s; });
  }
  void on_data_channel(const ChannelInfo& info) override {
    with([&] { remote_channels.push_back(info); });
  }
  void on_channel_open(int id) override {
    with([&] { opened.push_back(id); });
  }
  void on_channel_text(int, const std::string& t) override {
    with([&] { texts.push_back(t); });
  }
  void on_channel_binary(int, std::span<const uint8_t> b) override {
    // The span belongs to the caller, so its bytes are copied before the callback returns.
    with([&] { binaries.emplace_back(b.begin(), b.end()); });
  }
  void on_track(const TrackInfo& t) override {
    with([&] { tracks.push_back(t); });
  }
  void on_video_frame(const VideoFrame& f) override {
    // The whole picture must be there: the last row of RGBA ends inside the buffer.
    bool whole = f.format == FrameFormat::rgba && f.planes == 1 &&
                 f.offset[0] + size_t(f.stride[0]) * size_t(f.height - 1) + size_t(f.width) * 4 <= f.data.size();
    // A picture that fails the check still wakes the waiter but isn't counted. For 320 x 180 with
    // a stride of 1280 and offset 0, the last row ends at 1280 * 179 + 1280 = 230400, which the
    // buffer must reach; padding after the last row isn't demanded.
    with([&] {
      if (!whole) return;
      ++frames;
      frame_width = f.width;
      frame_height = f.height;
    });
  }
  void on_audio(const AudioChunk& a) override {
    with([&] {
      ++audio_chunks;
      loudest = std::max(loudest, a.rms);
    });
  }
  void on_error(const std::string& e) override {
    with([&] { errors.push_back(e); });
  }
};

using vorpin::media_tests::wait_for;

// The names of this process's threads other than the calling one.
std::vector<std::string> other_threads() {
  std::vector<std::string> names;
  // Entries under the task folder are named by kernel thread id, so the caller's own id as text is
  // enough to leave it out.
  const std::string self = std::to_string(gettid());
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    if (e.path().filename() == self) continue;
    std::ifstream comm(e.path() / "comm");
    std::string name;
    // A thread that ended while the folder was read has no name left to read: it is gone.
    if (!std::getline(comm, name)) continue;
    names.push_back(name);
  }
  return names;
}

// Hands each side's trickled candidates to the other, as the room's signalling would.
void pump(Recorder& from, PeerConnection& to) {
  std::deque<Recorder::Candidate> batch;
  {
    std::lock_guard g(from.mu);
    // Taking the queue in one swap empties it, so no candidate is handed over twice, and the lock
    // is released before the other connection is called. Callbacks can go on recording new
    // candidates while this batch is added.
    batch.swap(from.candidates);
  }
  for (const auto& c : batch) {
    auto r = to.add_ice_candidate(c.mline, c.line);
    EXPECT_TRUE(r.ok()) << r.error() << ": " << c.line;
  }
}

TEST(PeerConnection, TwoConnectionsCarryDataVideoAndSoundAndLeaveNothingBehind) {
  ASSERT_TRUE(engine_available().ok) << engine_available().message;
  // Counted relative to this start, so the test doesn't depend on what ran earlier in the process.
  const int before = live_pipelines();
  auto ra = std::make_shared<Recorder>();
  auto rb = std::make_shared<Recorder>();
  auto a = PeerConnection::create({}, ra);
  auto b = PeerConnection::create({}, rb);
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  PeerConnection& pa = **a;
  PeerConnection& pb = **b;
  EXPECT_EQ(live_pipelines(), before + 2);

  // The result is the index of the new transceiver, used further down to look into transceivers().
  // Tracks and the channel are added before the offer so that the offer describes them.
  auto video = pa.add_test_track(MediaKind::video, Direction::sendonly, {320, 180, 30, 440});
  auto audio = pa.add_test_track(MediaKind::audio, Direction::sendonly, {});
  ASSERT_TRUE(video.ok()) << video.error();
  ASSERT_TRUE(audio.ok()) << audio.error();
  auto channel = pa.create_data_channel("_reliable", {});
  ASSERT_TRUE(channel.ok()) << channel.error();

  // The order matters: a makes an offer and applies it locally, b applies it as remote, and only
  // then can b answer; a finishes by applying that answer.
  auto offer = pa.create_offer();
  ASSERT_TRUE(offer.ok()) << offer.error();
  EXPECT_NE(offer->sdp.find("VP8/90000"), std::string::npos);
  EXPECT_NE(offer->sdp.find("OPUS/48000/2"), std::string::npos);
  ASSERT_TRUE(pa.set_local_description(*offer).ok());
  auto applied = pb.set_remote_description(*offer);
  ASSERT_TRUE(applied.ok()) << applied.error();
  auto answer = pb.create_answer();
  ASSERT_TRUE(answer.ok()) << answer.error();
  ASSERT_TRUE(pb.set_local_description(*answer).ok());
  applied = pa.set_remote_description(*answer);
  ASSERT_TRUE(applied.ok()) << applied.error();

  // Candidates gathered since the descriptions were set have been waiting in the recorders. Both
  // directions are pumped on every look, so waiting on one side also feeds the other.
  auto trickle = [&] {
    pump(*ra, pb);
    pump(*rb, pa);
  };
  ASSERT_TRUE(wait_for(*ra, [&] { return ra->state == "connected"; }, trickle)) << ra->state;
  ASSERT_TRUE(wait_for(*rb, [&] { return rb->state == "connected"; }, trickle)) << rb->state;

  auto tx = pa.transceivers();
  // The data channel doesn't count as a transceiver, so two tracks and one channel give two
  // entries.
  ASSERT_EQ(tx.size(), 2u);
  EXPECT_EQ(tx[size_t(*video)].kind, MediaKind::video);
  EXPECT_EQ(tx[size_t(*audio)].kind, MediaKind::audio);
  for (const auto& t : tx) EXPECT_EQ(t.direction, Direction::sendonly);

  // The channel opens on both sides and carries text and bytes each way.
  ASSERT_TRUE(wait_for(*ra, [&] { return !ra->opened.empty(); }, trickle));
  ASSERT_TRUE(wait_for(*rb, [&] { return !rb->remote_channels.empty() && !rb->opened.empty(); }, trickle));
  // The channel's id on b's side is taken from b's own report rather than assumed equal to a's,
  // and b sends with it below.
  int theirs;
  {
    std::lock_guard g(rb->mu);
    EXPECT_EQ(rb->remote_channels[0].label, "_reliable");
    EXPECT_TRUE(rb->remote_channels[0].remote);
    theirs = rb->remote_channels[0].id;
  }
  // Zero bytes in front and at the end and a 0xff would expose a path that treats binary as a C
  // string or as text.
  const std::vector<uint8_t> bytes{0, 1, 2, 0xff, 0};
  ASSERT_TRUE(pa.send_text(*channel, "hello from a").ok());
  ASSERT_TRUE(pa.send_binary(*channel, bytes).ok());
  ASSERT_TRUE(pb.send_text(theirs, "hello from b").ok());
  ASSERT_TRUE(pb.send_binary(theirs, std::vector<uint8_t>{9, 8, 7}).ok());
  ASSERT_TRUE(wait_for(*rb, [&] { return !rb->texts.empty() && !rb->binaries.empty(); }));
  ASSERT_TRUE(wait_for(*ra, [&] { return !ra->texts.empty() && !ra->binaries.empty(); }));
  {
    // Both records are read together; scoped_lock takes the two mutexes without risk of deadlock.
    std::scoped_lock g(ra->mu, rb->mu);
    EXPECT_EQ(rb->texts[0], "hello from a");
    EXPECT_EQ(rb->binaries[0], bytes);
    EXPECT_EQ(ra->texts[0], "hello from b");
    EXPECT_EQ(ra->binaries[0], (std::vector<uint8_t>{9, 8, 7}));
  }
  // One byte over the limit is refused at the call, and so is an id that no channel has.
  EXPECT_FALSE(pa.send_text(*channel, std::string(kMaxMessageBytes + 1, 'x')).ok());
  EXPECT_FALSE(pa.send_text(999, "nobody").ok());

  // The test picture and tone arrive decoded on the other side.
  ASSERT_TRUE(wait_for(*rb, [&] { return rb->frames >= 15 && rb->audio_chunks >= 10; }))
      << rb->frames << " frames, " << rb->audio_chunks << " audio buffers";
  {
    std::lock_guard g(rb->mu);
    EXPECT_EQ(rb->frame_width, 320);
    EXPECT_EQ(rb->frame_height, 180);
    EXPECT_GT(rb->loudest, 0.05f);  // a tone at 0.3, not silence
    EXPECT_EQ(rb->tracks.size(), 2u);
    EXPECT_TRUE(rb->errors.empty()) << rb->errors.front();
  }
  auto ts = pb.track_stats();
  ASSERT_EQ(ts.size(), 2u);
  for (const auto& t : ts) EXPECT_GT(t.frames, 0u) << t.id;

  auto sa = pa.stats();
  auto sb = pb.stats();
  ASSERT_TRUE(sa.ok() && sb.ok());
  // Statistics are an object keyed by id. An entry counts when its type matches and the named
  // counter is above zero; a missing field falls back to a default instead of throwing.
  auto has_type = [](const nlohmann::json& stats, const std::string& type, const char* counter) {
    for (const auto& [id, entry] : stats.items())
      if (entry.value("type", "") == type && entry.value(counter, uint64_t(0)) > 0) return true;
    return false;
  };
  EXPECT_TRUE(has_type(*sa, "outbound-rtp", "packets-sent")) << sa->dump();
  EXPECT_TRUE(has_type(*sb, "inbound-rtp", "packets-received")) << sb->dump();

  pa.close();
  pb.close();
  // A closed connection object can still be asked: it reports its state and refuses work with an
  // error.
  EXPECT_EQ(pa.connection_state(), "closed");
  EXPECT_FALSE(pa.create_offer().ok());
  EXPECT_FALSE(pb.send_text(theirs, "late").ok());
  // pa and pb refer into these objects and must not be used from here on. The pipeline count is
  // compared after both are destroyed.
  a->reset();
  b->reset();
  EXPECT_EQ(live_pipelines(), before);
  // No streaming thread outlives the calls. What may stay runs nothing of a call:
  // GStreamer's system clock (one thread for the process once any pipeline ran) and
  // GLib's idle pool threads, which end by themselves after a while.
  auto leftovers = [] {
    auto names = other_threads();
    std::erase_if(names, [](const std::string& n) { return n == "GstSystemClock" || n.starts_with("pool"); });
    return names;
  };
  // Well under GLib's fifteen seconds of idling, so threads parked in its pool would show.
  auto until = std::chrono::steady_clock::now() + 10s;
  while (!leftovers().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  // Read once more after the loop, so the message lists what is there at the end, whether the loop
  // stopped on an empty list or on the deadline.
  auto left = leftovers();
  std::string listed;
  for (const auto& n : left) listed += (listed.empty() ? "" : ", ") + n;
  EXPECT_TRUE(left.empty()) << left.size() << " threads left: " << listed;
}

TEST(PeerConnection, HostileDescriptionsAndCandidatesAreRefused) {
  ASSERT_TRUE(engine_available().ok) << engine_available().message;
  const int before = live_pipelines();
  {
    auto rec = std::make_shared<Recorder>();
    auto made = PeerConnection::create({}, rec);
    ASSERT_TRUE(made.ok()) << made.error();
    PeerConnection& pc = **made;

    // Candidates before there is anything to add them to.
    EXPECT_FALSE(pc.add_ice_candidate(0, "candidate:1 1 udp 2122252543 127.0.0.1 9 typ host").ok());

    const std::string head = "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n";
    struct Case {
      const char* what;
      std::string sdp;
      std::string error;
    };
    // Strings holding a NUL or raw bytes are built with an explicit length, since a plain literal
    // would stop at the NUL. The first case passes the size limit by exactly the length of the
    // head.
    const Case refused[] = {
        {"too large", head + std::string(kMaxSdpBytes, 'a'), "This session description is too large."},
        {"garbage", "hello, this is not a description", "This session description isn't valid."},
        {"empty", "", "This session description isn't valid."},
        {"a NUL inside", head + std::string("m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n\0a=x\r\n", 38),
         "This session description isn't valid."},
        {"no media", head, "This session description isn't valid."},
        {"unknown media", head + "m=text 9 RTP/AVP 0\r\n", "This session description isn't valid."},
        {"binary noise", std::string("\xff\xfe\x01v=0\r\n\x80\x81", 10), "This session description isn't valid."},
    };
    for (const auto& c : refused) {
      // The same connection takes every refused text and later accepts a real offer, so a refusal
      // must leave it usable. check_sdp has to reject the text on its own as well.
      auto r = pc.set_remote_description({SdpType::offer, c.sdp});
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.error(), c.error) << c.what;
      EXPECT_FALSE(check_sdp(c.sdp).ok()) << c.what;
    }

    // Well formed but not a description webrtcbin can use: its own refusal comes back.
    auto unusable = pc.set_remote_description(
        {SdpType::answer, head + "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 VP8/90000\r\n"});
    // The wording comes from webrtcbin, so only the failure is checked.
    EXPECT_FALSE(unusable.ok());

    // A real offer from a second connection, then candidates against it.
    auto rec2 = std::make_shared<Recorder>();
    auto other = PeerConnection::create({}, rec2);
    ASSERT_TRUE(other.ok());
    ChannelOptions lossy;
    lossy.ordered = false;
    // Zero is a real setting here, meaning no retransmission at all, and differs from leaving the
    // option unset.
    lossy.max_retransmits = 0;
    ASSERT_TRUE((*other)->create_data_channel("_lossy", lossy).ok());
    auto offer = (*other)->create_offer();
    ASSERT_TRUE(offer.ok()) << offer.error();
    auto applied = pc.set_remote_description(*offer);
    ASSERT_TRUE(applied.ok()) << applied.error();
    EXPECT_TRUE(pc.add_ice_candidate(0, "candidate:1 1 udp 2122252543 127.0.0.1 9 typ host").ok());
    EXPECT_TRUE(pc.add_ice_candidate(0, "").ok());
    // The offer has one section, for the data channel, so index 0 exists and 1 is past the end. An
    // empty candidate for section 0 was accepted just above.
    EXPECT_FALSE(pc.add_ice_candidate(1, "candidate:1 1 udp 2122252543 127.0.0.1 9 typ host").ok());
    // A line break would let one candidate smuggle a second SDP line in; the next case is refused
    // for its 2010 characters.
    EXPECT_FALSE(pc.add_ice_candidate(0, "candidate:1 1 udp 2122252543 127.0.0.1 9 typ host\r\na=x").ok());
    EXPECT_FALSE(pc.add_ice_candidate(0, "candidate:" + std::string(2000, '1')).ok());

    // Options and channels out of range.
    EXPECT_FALSE(pc.create_data_channel(std::string(kMaxLabelBytes + 1, 'l'), {}).ok());
    // A retransmission count and a packet lifetime exclude each other, even when both values are
    // fine alone.
    ChannelOptions both;
    both.max_retransmits = 1;
    both.max_packet_lifetime = 1;
    EXPECT_FALSE(pc.create_data_channel("x", both).ok());
    EXPECT_FALSE(pc.add_test_track(MediaKind::video, Direction::recvonly, {}).ok());
    EXPECT_FALSE(pc.add_test_track(MediaKind::video, Direction::sendonly, {100000, 180, 30, 440}).ok());
    EXPECT_FALSE(pc.set_direction(40, Direction::sendonly).ok());
    auto recv = pc.add_transceiver(MediaKind::audio, Direction::recvonly);
    ASSERT_TRUE(recv.ok()) << recv.error();
    EXPECT_TRUE(pc.set_direction(*recv, Direction::inactive).ok());
    EXPECT_EQ(pc.transceivers().at(size_t(*recv)).direction, Direction::inactive);

    // Refusals come back as results of the calls and aren't reported a second time through the
    // observer.
    EXPECT_TRUE(rec->errors.empty()) << rec->errors.front();
  }
  EXPECT_EQ(live_pipelines(), before);
}

TEST(MediaEngine, ConnectionsBelongToTheWindowThatOpenedThem) {
  ASSERT_TRUE(engine_available().ok) << engine_available().message;
  const int before = live_pipelines();
  {
    MediaEngine engine;
    auto id = engine.open("main", {}, nullptr);
    ASSERT_TRUE(id.ok()) << id.error();
    EXPECT_TRUE(engine.find(*id, "main"));
    // A real id asked for by another window is treated as not found, and that window can't close
    // it either.
    EXPECT_FALSE(engine.find(*id, "call-1"));
    EXPECT_FALSE(engine.close(*id, "call-1").ok());
    // Starts at 1 because the connection opened above already takes one of the window's places.
    for (size_t i = 1; i < MediaEngine::kMaxConnectionsPerWindow; ++i) ASSERT_TRUE(engine.open("main", {}, nullptr).ok());
    EXPECT_FALSE(engine.open("main", {}, nullptr).ok());
    // The limit is counted per window, so a full main window doesn't stop a call window. The count
    // that follows also shows that the refused open left no pipeline behind.
    ASSERT_TRUE(engine.open("call-1", {}, nullptr).ok());
    EXPECT_EQ(live_pipelines(), before + int(MediaEngine::kMaxConnectionsPerWindow) + 1);
    EXPECT_TRUE(engine.close(*id, "main").ok());
    // Closes what main still has after the single close above; the connection of call-1 stays.
    engine.close_window("main");
    EXPECT_EQ(engine.size(), 1u);
    EXPECT_EQ(live_pipelines(), before + 1);
    PeerConfig bad;
    // Main has room again by now, so this refusal comes from the server address and not from the
    // limit.
    bad.ice_servers = {{{"stun://not-the-form"}, "", ""}};
    EXPECT_FALSE(engine.open("main", bad, nullptr).ok());
  }
  // The engine's end (a quit) closes what was still open.
  EXPECT_EQ(live_pipelines(), before);
}

}  // namespace
}  // namespace vorpin::media
