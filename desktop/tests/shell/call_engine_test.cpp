// The call engine's command layer without a window: who may call it, how its arguments
// are read, the frame messages and their acknowledgements, and the order of its work.
#include "shell/call_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "framework/core/contract.h"
#include "shell/commands.h"

namespace vorpin {
namespace {

using namespace std::chrono_literals;

// Arguments name a channel as "__CHANNEL__:" followed by this id, and the id must be among the
// invocation's channels.
const std::string kChannelId = "frames-1";

// Builds an invocation as a page would send it, with JSON arguments and one registered channel.
// The answer callback and the channel's poster drop what they get, because these tests look at the
// value returned by the reader or the checker.
InvocationPtr call(const std::string& name, Json args, const std::string& label = "main") {
  auto inv = std::make_shared<Invocation>(name, label, kPrivateOrigin, std::map<std::string, std::string>{},
                                          [](Answer) {});
  inv->set_args(std::move(args));
  auto ch = std::make_shared<Channel>(kChannelId, [](std::function<void()>) {});
  inv->set_channels({{kChannelId, ch}});
  return inv;
}

// The form for binary sends: the body holds just the bytes, so the connection and the channel
// travel in the headers.
InvocationPtr raw(std::map<std::string, std::string> headers, Bytes body) {
  auto inv = std::make_shared<Invocation>("media_send_binary", "main", kPrivateOrigin, std::move(headers),
                                          [](Answer) {});
  inv->set_bytes(std::move(body));
  return inv;
}

// A well-formed offer with a single data section. Used with a bad type, it makes sure that the
// type is what gets refused.
const std::string kOffer =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
    "c=IN IP4 0.0.0.0\r\na=mid:0\r\n";

TEST(EngineCommands, OnlyTheMainWindowAndCallWindowsMayCallThem) {
  std::set<std::string> in_contract;
  for (const CommandSpec& c : Contract::builtin().commands())
    if (c.name.starts_with("media_")) in_contract.insert(c.name);
  std::set<std::string> granted;
  for (const auto& [name, _] : engine_permissions().grants()) granted.insert(name);
  // Equality of the two sets catches both mistakes: a command in the contract without a grant, and
  // a grant for a command the contract doesn't have.
  EXPECT_EQ(in_contract, granted);
  for (const std::string& name : in_contract) {
    EXPECT_TRUE(engine_command(name)) << name;
    EXPECT_TRUE(find_command(Contract::builtin(), name)) << name;
    // The call windows are matched by prefix, so even "call-" with nothing after it passes. The
    // match is case-sensitive and starts at the first character, which is why "Main" and "xcall-1"
    // are refused below.
    for (const char* label : {"main", "call-7c9e6679-0f8fad5b", "call-"})
      EXPECT_TRUE(check_engine_caller(name, label).ok()) << name << " from " << label;
    for (const char* label : {"checkout-1", "sign-in", "extension-x", "Main", "xcall-1", "main2", ""}) {
      auto r = check_engine_caller(name, label);
      ASSERT_FALSE(r.ok()) << name << " from " << label;
      EXPECT_EQ(r.error(), "Command " + name + " not allowed by ACL");
    }
  }
  EXPECT_FALSE(engine_command("open_external"));
  // The bare prefix isn't a command; the name has to be known in full.
  EXPECT_FALSE(engine_command("media_"));
}

TEST(EngineCommands, BadArgumentsAreRefusedWithTheirOwnSentence) {
  // One call that must fail while its arguments are read, before any engine or connection is
  // involved.
  struct Case {
    std::string command;
    Json args;
    std::string error;  // a part of the answer
  };
  // A valid server entry. Repeated nine times below, it can be refused for the number of servers
  // alone.
  const Json ok_servers = Json::array({Json{{"urls", "stun:stun.example.org:3478"}}});
  // No connection pc1 exists here, so each refusal comes from reading the arguments. A missing
  // argument or one of the wrong type is answered with its name in backticks, as {"peer": 1} gives
  // `peer`, while a value of the right type but out of range gets a sentence of its own. Numbers
  // are held to whole values: 29.97 for fps and 1.5 for maxRetransmits are refused, not rounded.
  // An id in the channel options is accepted only together with negotiated.
  const std::vector<Case> cases = {
      {"media_open", Json::object(), "`frames`"},
      {"media_open", {{"frames", "__CHANNEL__:other"}}, "expected a channel"},
      {"media_open", {{"frames", "__CHANNEL__:" + kChannelId}, {"config", {{"bundlePolicy", "max-bundle"}}}},
       "These connection settings aren't valid."},
      {"media_open", {{"frames", "__CHANNEL__:" + kChannelId}, {"config", {{"iceTransportPolicy", "none"}}}},
       "These connection settings aren't valid."},
      {"media_open", {{"frames", "__CHANNEL__:" + kChannelId}, {"config", {{"iceServers", "stun:a"}}}},
       "These connection settings aren't valid."},
      {"media_open", {{"frames", "__CHANNEL__:" + kChannelId}, {"config", {{"iceServers", Json::array({Json{{"urls", 5}}})}}}},
       "This ICE server address isn't valid."},
      {"media_open", {{"frames", "__CHANNEL__:" + kChannelId}, {"config", {{"iceServers", Json::array({Json::object()})}}}},
       "This ICE server address isn't valid."},
      {"media_open",
       {{"frames", "__CHANNEL__:" + kChannelId}, {"config", {{"iceServers", Json::array({Json{{"urls", "http://a"}}})}}}},
       "This ICE server address isn't valid."},
      {"media_open",
       {{"frames", "__CHANNEL__:" + kChannelId},
        {"config", {{"iceServers", Json::array({Json{{"urls", "turn:t.example.org"}, {"username", 1}}})}}}},
       "This ICE server's credentials aren't valid."},
      {"media_open",
       {{"frames", "__CHANNEL__:" + kChannelId},
        {"config", {{"iceServers", Json(std::vector<Json>(9, ok_servers[0]))}}}},
       "There are too many ICE servers."},
      {"media_create_offer", Json::object(), "`peer`"},
      {"media_create_offer", {{"peer", 1}}, "`peer`"},
      {"media_set_remote_description", {{"peer", "pc1"}, {"type", "pranswer"}, {"sdp", kOffer}},
       "This session description isn't valid."},
      {"media_set_remote_description", {{"peer", "pc1"}, {"type", "offer"}, {"sdp", "hello"}},
       "This session description isn't valid."},
      {"media_set_local_description", {{"peer", "pc1"}, {"type", "offer"}, {"sdp", std::string(300 * 1024, 'v')}},
       "This session description is too large."},
      {"media_set_local_description", {{"peer", "pc1"}, {"type", "offer"}}, "`sdp`"},
      {"media_add_ice_candidate", {{"peer", "pc1"}, {"mline", -1}, {"candidate", ""}}, "`mline`"},
      {"media_add_ice_candidate", {{"peer", "pc1"}, {"mline", 64}, {"candidate", ""}}, "This ICE candidate isn't valid."},
      {"media_add_ice_candidate",
       {{"peer", "pc1"}, {"mline", 0}, {"candidate", "candidate:1 1 udp 2122252543 127.0.0.1 9 typ host\r\na=x"}},
       "This ICE candidate isn't valid."},
      {"media_add_ice_candidate", {{"peer", "pc1"}, {"mline", 0}, {"candidate", "candidate:" + std::string(2000, '1')}},
       "This ICE candidate isn't valid."},
      {"media_create_data_channel", {{"peer", "pc1"}, {"label", std::string(257, 'l')}},
       "This data channel's label isn't valid."},
      {"media_create_data_channel", {{"peer", "pc1"}, {"label", std::string("a\0b", 3)}},
       "This data channel's label isn't valid."},
      {"media_create_data_channel", {{"peer", "pc1"}, {"label", "x"}, {"options", {{"ordered", "yes"}}}},
       "These data channel options aren't valid."},
      {"media_create_data_channel",
       {{"peer", "pc1"}, {"label", "x"}, {"options", {{"maxRetransmits", 1}, {"maxPacketLifetime", 1}}}},
       "These data channel options aren't valid."},
      {"media_create_data_channel", {{"peer", "pc1"}, {"label", "x"}, {"options", {{"maxRetransmits", 70000}}}},
       "These data channel options aren't valid."},
      {"media_create_data_channel", {{"peer", "pc1"}, {"label", "x"}, {"options", {{"maxRetransmits", 1.5}}}},
       "These data channel options aren't valid."},
      {"media_create_data_channel", {{"peer", "pc1"}, {"label", "x"}, {"options", {{"id", 3}}}},
       "These data channel options aren't valid."},
      {"media_create_data_channel", {{"peer", "pc1"}, {"label", "x"}, {"options", {{"negotiated", true}, {"id", 65535}}}},
       "These data channel options aren't valid."},
      {"media_create_data_channel", {{"peer", "pc1"}, {"label", "x"}, {"options", {{"priority", "high"}}}},
       "These data channel options aren't valid."},
      {"media_send_text", {{"peer", "pc1"}, {"channel", 1}, {"text", std::string(64 * 1024 + 1, 't')}},
       "This message is too large."},
      {"media_send_text", {{"peer", "pc1"}, {"channel", 1}, {"text", std::string("a\0", 2)}},
       "This message isn't valid text."},
      {"media_send_text", {{"peer", "pc1"}, {"channel", 4294967295u}, {"text", "x"}}, "There is no such data channel."},
      {"media_close_channel", {{"peer", "pc1"}, {"channel", "1"}}, "`channel`"},
      {"media_add_transceiver", {{"peer", "pc1"}, {"kind", "Video"}, {"direction", "sendrecv"}}, "Choose audio or video."},
      {"media_add_transceiver", {{"peer", "pc1"}, {"kind", "audio"}, {"direction", "both"}}, "This direction isn't valid."},
      {"media_add_test_track", {{"peer", "pc1"}, {"kind", "screen"}, {"direction", "sendonly"}}, "Choose audio or video."},
      {"media_set_direction", {{"peer", "pc1"}, {"transceiver", 32}, {"direction", "recvonly"}}, "There is no such transceiver."},
      {"media_set_direction", {{"peer", "pc1"}, {"transceiver", 0}, {"direction", ""}}, "This direction isn't valid."},
      {"media_acknowledge_frame", {{"peer", "pc1"}}, "`track`"},
      // Sources: what is opened, its size, and which source a sender takes.
      {"media_open_source", {{"kind", "video"}}, "`frames`"},
      {"media_open_source", {{"kind", "screen"}, {"frames", "__CHANNEL__:" + kChannelId}}, "Choose audio or video."},
      {"media_open_source", {{"kind", "audio"}, {"device", "../../dev/snd"}, {"frames", "__CHANNEL__:" + kChannelId}},
       "Requested device not found"},
      {"media_open_source", {{"kind", "audio"}, {"device", std::string(65, 'a')}, {"frames", "__CHANNEL__:" + kChannelId}},
       "Requested device not found"},
      {"media_open_source", {{"kind", "video"}, {"width", 1922}, {"frames", "__CHANNEL__:" + kChannelId}},
       "These source settings aren't valid."},
      {"media_open_source", {{"kind", "video"}, {"height", 361}, {"frames", "__CHANNEL__:" + kChannelId}},
       "These source settings aren't valid."},
      {"media_open_source", {{"kind", "video"}, {"fps", 0}, {"frames", "__CHANNEL__:" + kChannelId}},
       "These source settings aren't valid."},
      {"media_open_source", {{"kind", "video"}, {"fps", 29.97}, {"frames", "__CHANNEL__:" + kChannelId}},
       "These source settings aren't valid."},
      {"media_open_source", {{"kind", "video"}, {"width", -640}, {"frames", "__CHANNEL__:" + kChannelId}},
       "These source settings aren't valid."},
      {"media_open_screen", {{"kind", "Screen"}, {"sourceId", 1}, {"frames", "__CHANNEL__:" + kChannelId}},
       "Choose a screen or window"},
      {"media_open_screen", {{"kind", "window"}, {"sourceId", -4}, {"frames", "__CHANNEL__:" + kChannelId}}, "`sourceId`"},
      {"media_close_source", {{"source", "pc1"}}, "There is no such source."},
      {"media_close_source", {{"source", "src1x"}}, "There is no such source."},
      {"media_set_source_enabled", {{"source", "src1"}}, "`enabled`"},
      {"media_acknowledge_source_frame", Json::object(), "`source`"},
      {"media_add_sender", {{"peer", "pc1"}, {"kind", "video"}, {"direction", "recvonly"}, {"stream", "s"}, {"track", "t"}},
       "A track needs a direction that sends."},
      {"media_add_sender", {{"peer", "pc1"}, {"kind", "video"}, {"direction", "sendonly"}, {"stream", "s t"}, {"track", "t"}},
       "This track's name isn't valid."},
      {"media_add_sender",
       {{"peer", "pc1"}, {"kind", "audio"}, {"direction", "sendonly"}, {"stream", "s"}, {"track", "t\r\na=x"}},
       "This track's name isn't valid."},
      {"media_add_sender",
       {{"peer", "pc1"}, {"kind", "audio"}, {"direction", "sendonly"}, {"stream", std::string(65, 's')}, {"track", "t"}},
       "This track's name isn't valid."},
      {"media_add_sender", {{"peer", "pc1"}, {"kind", "audio"}, {"direction", "sendonly"}, {"stream", "s"}}, "`track`"},
      {"media_replace_source", {{"peer", "pc1"}, {"transceiver", 0}, {"source", "camera"}}, "There is no such source."},
      {"media_replace_source", {{"peer", "pc1"}, {"transceiver", 40}}, "There is no such sender."},
      {"media_set_sender_active", {{"peer", "pc1"}, {"transceiver", 0}}, "`active`"},
      {"media_set_track_audio", {{"peer", "pc1"}, {"track", "remote-1"}, {"volume", 101}, {"muted", false}},
       "This volume isn't valid."},
      {"media_set_track_audio", {{"peer", "pc1"}, {"track", "remote-1"}, {"volume", 50}}, "`muted`"},
      {"media_set_audio_output", {{"device", "/dev/dsp"}}, "That device could not be used."},
  };
  for (const Case& c : cases) {
    auto r = read_engine_call(*call(c.command, c.args));
    // Stops at the first case that is wrongly accepted, since there is no error to read then. The
    // arguments are cut to 200 characters because one case carries a description of 300 KiB.
    ASSERT_FALSE(r.ok()) << c.command << " " << c.args.dump().substr(0, 200);
    // Looks for a part of the answer, as argument errors say more around the name.
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.command << ": " << r.error();
  }

  // The binary send carries its connection and channel in headers.
  const std::vector<std::pair<std::map<std::string, std::string>, std::string>> raw_cases = {
      {{{"x-vorpin-channel", "1"}}, "There is no such connection."},
      {{{"x-vorpin-peer", "pc1"}}, "There is no such data channel."},
      {{{"x-vorpin-peer", "pc1"}, {"x-vorpin-channel", "-1"}}, "There is no such data channel."},
      {{{"x-vorpin-peer", "pc1"}, {"x-vorpin-channel", "1x"}}, "There is no such data channel."},
      {{{"x-vorpin-peer", "pc1"}, {"x-vorpin-channel", "99999999999"}}, "There is no such data channel."},
  };
  // These answers are compared whole. The channel header has to be a non-negative number from end
  // to end: "1x" fails for its tail, and 99999999999 for not fitting in 32 bits.
  for (const auto& [headers, error] : raw_cases) {
    auto r = read_engine_call(*raw(headers, {1, 2, 3}));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), error);
  }
  // The headers are good, so the size alone decides: 64 * 1024 + 1 = 65537 bytes, one over the
  // limit for a message.
  auto large = read_engine_call(*raw({{"x-vorpin-peer", "pc1"}, {"x-vorpin-channel", "2"}}, Bytes(64 * 1024 + 1)));
  ASSERT_FALSE(large.ok());
  EXPECT_EQ(large.error(), "This message is too large.");
}

TEST(EngineCommands, GoodArgumentsAreReadAsTheEngineTakesThem) {
  auto open = read_engine_call(*call(
      "media_open", {{"frames", "__CHANNEL__:" + kChannelId},
                     {"config",
                      {{"iceTransportPolicy", "relay"},
                       {"iceServers", Json::array({Json{{"urls", Json::array({"stun:stun.example.org"})}},
                                                   Json{{"urls", "turn:turn.example.org:3478?transport=tcp"},
                                                        {"username", "u"},
                                                        {"credential", "p"}}})}}}}));
  ASSERT_TRUE(open.ok()) << open.error();
  // The page's "relay" policy becomes a plain flag.
  EXPECT_TRUE(open->config.relay_only);
  // "urls" may be a single string or an array; one server of each form gives two entries, in the
  // order they were sent.
  ASSERT_EQ(open->config.ice_servers.size(), 2u);
  EXPECT_EQ(open->config.ice_servers[1].username, "u");
  // The page didn't send a frame size. The reader fills in the limits for frames sent to a page.
  EXPECT_EQ(open->config.max_frame_width, kMaxPageFrameWidth);
  EXPECT_EQ(open->config.max_frame_height, kMaxPageFrameHeight);
  EXPECT_EQ(open->frames->id(), kChannelId);

  // A null config reads like no settings at all, so an explicit null from the page isn't an error.
  auto bare = read_engine_call(*call("media_open", {{"frames", "__CHANNEL__:" + kChannelId}, {"config", nullptr}}));
  ASSERT_TRUE(bare.ok()) << bare.error();
  EXPECT_TRUE(bare->config.ice_servers.empty());

  auto channel = read_engine_call(*call(
      "media_create_data_channel",
      {{"peer", "pc1"}, {"label", "chat"}, {"options", {{"ordered", false}, {"maxRetransmits", 0}, {"protocol", "p"}}}}));
  ASSERT_TRUE(channel.ok()) << channel.error();
  EXPECT_FALSE(channel->options.ordered);
  // Zero retransmissions must survive the reading, because -1 is what marks an option as unset, as
  // the lifetime on the next line shows.
  EXPECT_EQ(channel->options.max_retransmits, 0);
  EXPECT_EQ(channel->options.max_packet_lifetime, -1);
  // An empty label and id 0 are both valid, so neither may be taken for a missing value.
  auto negotiated = read_engine_call(*call(
      "media_create_data_channel", {{"peer", "pc1"}, {"label", ""}, {"options", {{"negotiated", true}, {"id", 0}}}}));
  ASSERT_TRUE(negotiated.ok()) << negotiated.error();
  EXPECT_EQ(negotiated->options.negotiated_id, 0);

  auto candidate = read_engine_call(*call(
      "media_add_ice_candidate",
      {{"peer", "pc1"}, {"mline", 0}, {"candidate", "a=candidate:1 1 udp 2122252543 127.0.0.1 50000 typ host"}}));
  ASSERT_TRUE(candidate.ok()) << candidate.error();
  // The "a=" in front is removed, so the engine gets the text from "candidate:" on. rfind with
  // position 0 can match at the start only, which makes this a starts-with check.
  EXPECT_EQ(candidate->candidate.rfind("candidate:", 0), 0u);

  auto remote = read_engine_call(*call("media_set_remote_description", {{"peer", "pc1"}, {"type", "offer"}, {"sdp", kOffer}}));
  ASSERT_TRUE(remote.ok()) << remote.error();
  EXPECT_EQ(remote->description.type, media::SdpType::offer);

  auto source = read_engine_call(*call(
      "media_open_source", {{"kind", "video"}, {"width", 320}, {"height", 180}, {"fps", 15}, {"frames", "__CHANNEL__:" + kChannelId}}));
  ASSERT_TRUE(source.ok()) << source.error();
  // The page says video or audio; for a source these turn into camera and microphone.
  EXPECT_EQ(source->spec.kind, media::SourceKind::camera);
  EXPECT_EQ(source->spec.width, 320);
  EXPECT_EQ(source->spec.fps, 15);
  // No device was named, which is kept as an empty string and not refused.
  EXPECT_TRUE(source->spec.device.empty());
  auto mic = read_engine_call(*call(
      "media_open_source", {{"kind", "audio"}, {"device", "0f3a9c"}, {"frames", "__CHANNEL__:" + kChannelId}}));
  ASSERT_TRUE(mic.ok()) << mic.error();
  EXPECT_EQ(mic->spec.kind, media::SourceKind::microphone);
  EXPECT_EQ(mic->spec.device, "0f3a9c");
  EXPECT_EQ(mic->spec.width, 640);  // the defaults
  // A null source is a request to detach. It reads as an empty name, unlike "camera" above, which
  // is refused because it isn't a source id.
  auto detach = read_engine_call(*call("media_replace_source", {{"peer", "pc1"}, {"transceiver", 2}, {"source", nullptr}}));
  ASSERT_TRUE(detach.ok()) << detach.error();
  EXPECT_TRUE(detach->source.empty());
  auto volume = read_engine_call(*call("media_set_track_audio", {{"peer", "pc1"}, {"track", "remote-2"}, {"volume", 40}, {"muted", false}}));
  ASSERT_TRUE(volume.ok()) << volume.error();
  // The page sends whole percent and the engine takes a fraction: 40 becomes 0.4.
  EXPECT_DOUBLE_EQ(volume->volume, 0.4);
  // The muted argument is carried in the call's general flag.
  EXPECT_FALSE(volume->flag);
  // Braces, dashes, dots and underscores are allowed in stream and track names, while the space
  // and the line break tried above are not.
  auto sender = read_engine_call(*call(
      "media_add_sender", {{"peer", "pc1"}, {"kind", "audio"}, {"direction", "sendrecv"}, {"stream", "{0b1-c}"}, {"track", "TR_x.y"}}));
  ASSERT_TRUE(sender.ok()) << sender.error();
  EXPECT_EQ(sender->stream, "{0b1-c}");
  EXPECT_EQ(sender->kind, media::MediaKind::audio);

  // A zero byte and a 255 come through unchanged, and the channel header "7" becomes a number.
  auto bytes = read_engine_call(*raw({{"x-vorpin-peer", "pc3"}, {"x-vorpin-channel", "7"}}, {0, 255}));
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(bytes->peer, "pc3");
  EXPECT_EQ(bytes->channel, 7);
  EXPECT_EQ(bytes->bytes, (Bytes{0, 255}));
}

// Reads four bytes with the lowest first, so 3, 0, 0, 0 gives 3. The caller makes sure that at + 3
// lies inside the message.
uint32_t u32_at(const std::vector<uint8_t>& m, size_t at) {
  return uint32_t(m[at]) | uint32_t(m[at + 1]) << 8 | uint32_t(m[at + 2]) << 16 | uint32_t(m[at + 3]) << 24;
}

TEST(EngineFrames, AMessageIsTheHeaderAndTheRowsWithoutTheirPadding) {
  const std::string track = "remote-3";
  // 2 x 2 RGBA with rows of 12 bytes, the picture starting at 4.
  std::vector<uint8_t> data(4 + 12 * 2, 0xee);
  // Fills the pixels with 0 to 15 in reading order: row 0 goes to bytes 4 to 11 and row 1 to bytes
  // 16 to 23. The gaps keep 0xee, so padding copied by mistake would show in the comparison.
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 8; ++i) data[4 + size_t(y) * 12 + size_t(i)] = uint8_t(y * 8 + i);
  media::VideoFrame frame{track, media::FrameFormat::rgba, 2, 2, 1, {12, 0, 0}, {4, 0, 0}, data, 1234567};
  // The 3 is the track's number and the 5 the count of skipped frames; they come back at offsets 0
  // and 12 of the header, with the width and height between them.
  auto m = frame_message(frame, 3, 5);
  ASSERT_TRUE(m);
  // Two rows of 2 * 4 bytes make 16; the 4 bytes of padding per row are gone.
  ASSERT_EQ(m->size(), kFrameHeaderBytes + 16);
  EXPECT_EQ(u32_at(*m, 0), 3u);
  EXPECT_EQ(u32_at(*m, 4), 2u);
  EXPECT_EQ(u32_at(*m, 8), 2u);
  EXPECT_EQ(u32_at(*m, 12), 5u);
  // The 64-bit value is written as two halves, the low one first, and joined again here.
  EXPECT_EQ(u32_at(*m, 16) | uint64_t(u32_at(*m, 20)) << 32, 1234567u);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ((*m)[kFrameHeaderBytes + i], i) << i;

  // A picture whose last row would run past the buffer, or larger than a page is sent, is not.
  media::VideoFrame cut{track, media::FrameFormat::rgba, 2, 3, 1, {12, 0, 0}, {4, 0, 0}, data, 0};
  // Three rows would need 4 + 12 * 2 + 8 = 36 bytes, and the buffer has 28.
  EXPECT_FALSE(frame_message(cut, 3, 0));
  // Large enough for both rows of the wide picture, so its width is the reason for the refusal and
  // not a short buffer.
  std::vector<uint8_t> big(size_t(kMaxPageFrameWidth + 2) * 4 * 2);
  media::VideoFrame wide{track, media::FrameFormat::rgba, kMaxPageFrameWidth + 2, 2, 1,
                         {(kMaxPageFrameWidth + 2) * 4, 0, 0}, {0, 0, 0}, big, 0};
  EXPECT_FALSE(frame_message(wide, 3, 0));
  media::VideoFrame planar{track, media::FrameFormat::i420, 2, 2, 3, {2, 1, 1}, {0, 4, 5}, data, 0};
  // Messages carry RGBA only; a planar picture is refused even when its planes fit.
  EXPECT_FALSE(frame_message(planar, 3, 0));
}

TEST(EngineFrames, OneFramePerAcknowledgementTheRestCountedAndEventsWaitForTheId) {
  // Work that the channel posts to the UI thread is collected here and run by hand, so the test
  // decides when it happens and needs no second thread.
  std::vector<std::function<void()>> ui;
  auto ch = std::make_shared<Channel>("f", [&](std::function<void()> fn) { ui.push_back(std::move(fn)); });
  std::vector<std::vector<uint8_t>> got;
  auto poll = [&] {
    // The callback can be given null when there is no message, which must not be counted as one.
    ch->poll([&](const std::vector<uint8_t>* m) {
      if (m) got.push_back(*m);
    });
  };
  std::vector<std::pair<std::string, Json>> events;
  EnginePeer peer("main", ch, [&](const std::string& e, Json p) { events.emplace_back(e, std::move(p)); });

  // Said before the page knows the connection: held, then sent with its id, in order.
  peer.on_ice_gathering_state("gathering");
  peer.on_track({"remote-2", media::MediaKind::video, "0", 0});
  EXPECT_TRUE(events.empty());
  // Giving the id releases the held events in the order they were made. Without the holding, the
  // page would get events for a connection it can't name yet.
  peer.set_id("pc9");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "media-ice-gathering-state");
  // The id is merged into each payload as "peer". JSON objects compare by content, so the order of
  // the keys doesn't matter.
  EXPECT_EQ(events[0].second, (Json{{"state", "gathering"}, {"peer", "pc9"}}));
  EXPECT_EQ(events[1].first, "media-track");
  EXPECT_EQ(events[1].second["track"], (Json{{"id", "remote-2"}, {"kind", "video"}, {"mid", "0"}, {"transceiver", 0}}));
  peer.on_channel_binary(4, std::vector<uint8_t>{0, 1, 2, 255});
  // Binary data travels in events as base64: 0, 1, 2 become "AAEC", and the lone 255 becomes
  // "/w==" with its padding.
  EXPECT_EQ(events.back().second, (Json{{"channel", 4}, {"data", "AAEC/w=="}, {"peer", "pc9"}}));

  std::vector<uint8_t> data(16, 7);
  media::VideoFrame frame{"remote-2", media::FrameFormat::rgba, 2, 2, 1, {8, 0, 0}, {0, 0, 0}, data, -1};
  // A new track may send one frame without an acknowledgement. The other three are dropped and
  // counted, not queued, so a slow page gets a fresh picture later and no backlog.
  for (int i = 0; i < 4; ++i) peer.on_video_frame(frame);  // the first goes, three wait for nothing
  poll();
  // Delivery is finished before the messages are counted. The list is cleared so that the same
  // functions don't run again.
  for (auto& f : ui) f();
  ui.clear();
  ASSERT_EQ(got.size(), 1u);
  // The track number in the header is the one at the end of "remote-2".
  EXPECT_EQ(u32_at(got[0], 0), 2u);
  // Nothing had been dropped before the first message, so its count is 0; the three dropped after
  // it are reported by the next.
  EXPECT_EQ(u32_at(got[0], 12), 0u);
  auto pump = peer.pump("remote-2");
  ASSERT_TRUE(pump);
  EXPECT_EQ(pump->sent.load(), 1u);
  EXPECT_EQ(pump->skipped.load(), 3u);

  peer.acknowledge("remote-2");
  peer.acknowledge("remote-2");  // two acknowledgements still release one frame
  peer.acknowledge("remote-7");  // no such track: nothing
  // The double acknowledgement opened the gate once: the first of these goes and the second is
  // dropped. That gives 2 sent and 3 + 1 = 4 skipped in total.
  for (int i = 0; i < 2; ++i) peer.on_video_frame(frame);
  poll();
  for (auto& f : ui) f();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(u32_at(got[1], 12), 3u);  // the frames dropped since the previous message
  EXPECT_EQ(pump->sent.load(), 2u);
  EXPECT_EQ(pump->skipped.load(), 4u);

  // Once the page is gone nothing more is made.
  ch->close();
  // The acknowledgement would normally let a frame through, so the unchanged count shows that the
  // closed channel is what stops it.
  peer.acknowledge("remote-2");
  peer.on_video_frame(frame);
  EXPECT_EQ(pump->sent.load(), 2u);
}

TEST(EngineFrames, ASourceSendsItsPicturesOnePerAcknowledgementAndSaysWhenItEnds) {
  std::vector<std::function<void()>> ui;
  auto ch = std::make_shared<Channel>("s", [&](std::function<void()> fn) { ui.push_back(std::move(fn)); });
  std::vector<std::vector<uint8_t>> got;
  // Asks for a message and then runs what the channel posted, so a picture sent before this call
  // is in `got` when it returns.
  auto poll = [&] {
    ch->poll([&](const std::vector<uint8_t>* m) {
      if (m) got.push_back(*m);
    });
    for (auto& f : ui) f();
    ui.clear();
  };
  std::vector<std::pair<std::string, Json>> events;
  EngineSource source("src4", "call-1", ch, [&](const std::string& e, Json p) { events.emplace_back(e, std::move(p)); });
  std::vector<uint8_t> data(16, 9);
  media::VideoFrame frame{"local", media::FrameFormat::rgba, 2, 2, 1, {8, 0, 0}, {0, 0, 0}, data, -1};
  // Asks before handing a picture over, so a picture nobody is ready for needn't be made. A
  // refused offer doesn't reach on_frame, which means wants_frame does the counting.
  auto offer = [&] {
    if (source.wants_frame()) source.on_frame(frame);
  };
  // The first picture goes; the second and third are refused until the page acknowledges.
  for (int i = 0; i < 3; ++i) offer();
  poll();
  ASSERT_EQ(got.size(), 1u);
  source.acknowledge();
  offer();
  poll();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(u32_at(got[1], 12), 2u);  // the two it was offered while waiting
  source.on_ended("The device stopped.");
  // Compares the whole list, so this also shows that pictures and acknowledgements raised no
  // events of their own.
  EXPECT_EQ(events, (std::vector<std::pair<std::string, Json>>{
                        {"media-source-ended", Json{{"source", "src4"}, {"message", "The device stopped."}}}}));
  ch->close();
  // The second picture was still waiting for its acknowledgement. Even with it given, no more
  // pictures are wanted, because the page is gone.
  source.acknowledge();
  EXPECT_TRUE(source.page_gone());
  EXPECT_FALSE(source.wants_frame());
}

TEST(EngineStrand, RunsItsWorkOneAtATimeInOrder) {
  Runtime runtime;
  auto strand = std::make_shared<Strand>();
  std::mutex mu;
  std::vector<int> order;
  // Counts the tasks running at this moment; on a strand it must not pass one.
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 40; ++i) {
    // The loop variable is captured by value because the task may run after the loop has moved on;
    // the rest is shared by reference.
    strand->post(runtime, [&, i] {
      // fetch_add returns the count from before, so anything but 0 means another task was still
      // inside.
      if (inside.fetch_add(1) != 0) overlapped = true;
      // Tasks 0, 10, 20 and 30 are slow on purpose, which gives the ones behind them time to
      // overtake or overlap if the strand allowed it.
      if (i % 10 == 0) std::this_thread::sleep_for(2ms);
      {
        std::lock_guard g(mu);
        order.push_back(i);
      }
      inside.fetch_sub(1);
    });
  }
  auto until = std::chrono::steady_clock::now() + 30s;
  for (;;) {
    {
      std::lock_guard g(mu);
      // The size is read under the same lock the tasks write with. The deadline ends the wait when
      // tasks are missing, and the size check below then fails instead of the test hanging.
      if (order.size() == 40 || std::chrono::steady_clock::now() > until) break;
    }
    std::this_thread::sleep_for(5ms);
  }
  std::lock_guard g(mu);
  // Has to stop the test when it fails, since the loop below indexes all 40 places.
  ASSERT_EQ(order.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(order[size_t(i)], i);
  EXPECT_FALSE(overlapped.load());
}

}  // namespace
}  // namespace vorpin
