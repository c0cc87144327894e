/*
 * Turns media commands from a window's page into calls on the media engine, and carries events and
 * video frames back. engine_command_body routes a command and read_engine_call checks its
 * arguments into an EngineCall; connection commands then run one at a time on their peer's Strand.
 * CallEngine holds the mutex-guarded tables of connections and sources, whose lookups also match
 * the owning window's label. EnginePeer and EngineSource receive engine callbacks, pass events to
 * the UI thread and hold back frames until the page is ready for another. Events of a new
 * connection wait until set_id has run.
 */
#include "shell/call_engine.h"

#include <glib.h>

#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#include "shell/capture_sources.h"
#include "shell/media_permissions.h"
#include "shell/shell_events.h"

namespace vorpin {

namespace {

// The one list behind both engine_command and the permission table. A command missing here is
// answered as not found by read_engine_call and gets no grant, so a new command needs an entry
// here as well as its branches below.
constexpr std::array kEngineCommands = {
    "media_available",
    "media_open",
    "media_create_offer",
    "media_create_answer",
    "media_set_local_description",
    "media_set_remote_description",
    "media_add_ice_candidate",
    "media_create_data_channel",
    "media_send_text",
    "media_send_binary",
    "media_close_channel",
    "media_add_transceiver",
    "media_set_direction",
    "media_add_test_track",
    "media_transceivers",
    "media_stats",
    "media_acknowledge_frame",
    "media_close",
    "media_devices",
    "media_open_source",
    "media_open_screen",
    "media_close_source",
    "media_set_source_enabled",
    "media_acknowledge_source_frame",
    "media_add_sender",
    "media_replace_source",
    "media_set_sender_active",
    "media_set_track_audio",
    "media_set_audio_output",
};

// One answer for an id that doesn't exist and for an id that belongs to another window: the
// lookups return null for both, so a page can't tell the two cases apart.
const Error kNoConnection = fail("There is no such connection.");
const Error kNoSource = fail("There is no such source.");

// The page's names for its streams and tracks, written into descriptions: short tokens.
bool name_token(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  for (char ch : s)
    if (!g_ascii_isalnum(ch) && !std::strchr("-_.{}|~+", ch)) return false;
  return true;
}

// Ids the engine gave out ("src" and a number) and device ids of list_devices.
bool source_id(const std::string& s) {
  // Four is "src" with one digit, the shortest id reserve_source can make, and 24 leaves room for
  // 21 digits, more than a 64-bit counter prints. So "src7" passes, while "src" and "src7a" don't.
  if (s.size() < 4 || s.size() > 24 || !s.starts_with("src")) return false;
  for (size_t i = 3; i < s.size(); ++i)
    if (!g_ascii_isdigit(s[i])) return false;
  return true;
}

// An empty string passes, because the loop finds nothing to refuse. Callers rely on that: an empty
// device stands for no particular choice, both in a source's spec and in a window's stored audio
// output.
bool device_token(const std::string& s) {
  if (s.size() > 64) return false;
  for (char ch : s)
    if (!(g_ascii_isdigit(ch) || (ch >= 'a' && ch <= 'z') || ch == '-')) return false;
  return true;
}

// An optional whole number of the arguments within [low, high]; the default when absent.
std::optional<int> optional_int(const Json& args, const char* key, int low, int high, int fallback) {
  auto it = args.find(key);
  // An explicit null counts as absent. The fallback is returned without a range check, so callers
  // must pass one that already lies within the limits.
  if (it == args.end() || it->is_null()) return fallback;
  if (!it->is_number_integer()) return std::nullopt;
  // Compared as 64 bits before narrowing. A width of 4294967936 is refused here; cast to int
  // first, it would wrap to 640 and look valid. A number written as 30.0 has already been refused,
  // since it isn't stored as an integer.
  const int64_t v = it->get<int64_t>();
  if (v < low || v > high) return std::nullopt;
  return int(v);
}

Result<media::MediaKind> read_kind(const std::string& text) {
  if (text == "audio") return media::MediaKind::audio;
  if (text == "video") return media::MediaKind::video;
  return fail("Choose audio or video.");
}

Result<media::Direction> read_direction(const std::string& text) {
  auto d = media::direction_from(text);
  if (!d) return fail("This direction isn't valid.");
  return *d;
}

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

// Only the keys named; any other key, or a value of another type, refuses the whole object.
bool only_keys(const Json& object, std::initializer_list<const char*> keys) {
  // Looks at names alone; callers check each value's type themselves, and test is_object() before
  // calling. Refusing unknown names means a misspelt option such as "maxRetransmit" gives an error
  // instead of being silently ignored.
  for (const auto& [key, _] : object.items()) {
    bool known = false;
    for (const char* k : keys) known = known || key == k;
    if (!known) return false;
  }
  return true;
}

// Accepts 0 to max. The JSON library keeps unsigned and signed integers apart, so both are read in
// their own type and compared before the cast to int. With max 65535, 65535 passes, while 65536,
// -1 and 3.0 give nullopt.
std::optional<int> small_int(const Json& v, int max) {
  if (v.is_number_unsigned() && v.get<uint64_t>() <= uint64_t(max)) return int(v.get<uint64_t>());
  if (v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= max) return int(v.get<int64_t>());
  return std::nullopt;
}

// The engine's channel handles are ints but the page sends 32 unsigned bits. Without this test
// 2147483648 would turn into a negative handle.
Result<int> to_handle(uint32_t n) {
  if (n > uint32_t(std::numeric_limits<int>::max())) return fail("There is no such data channel.");
  return int(n);
}

// A header of decimal digits only, as the page's bridge writes a number.
std::optional<uint32_t> header_u32(const std::optional<std::string>& text) {
  // Ten digits is the length of 4294967295, the largest value that fits. The length alone isn't
  // enough: 9999999999 also has ten digits, and from_chars reports it as out of range. The end
  // pointer must reach the end of the text, which refuses "12x"; an empty header is refused before
  // parsing.
  if (!text || text->empty() || text->size() > 10) return std::nullopt;
  uint32_t n = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return n;
}

// Writes the lowest byte first, whatever the byte order of the machine: 640, which is 0x280,
// becomes 80 02 00 00. The caller must leave four writable bytes at the address.
void put_u32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}

// Saturates instead of wrapping, so a counter that passes the 32-bit limit stays at 4294967295
// rather than starting again near zero in the statistics.
uint32_t clamp_u32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v); }

Json channel_json(int id, const std::string& label, const std::string& protocol, bool ordered) {
  return Json{{"id", id}, {"label", label}, {"protocol", protocol}, {"ordered", ordered}};
}

}  // namespace

bool engine_command(std::string_view name) {
  for (const char* c : kEngineCommands)
    if (name == c) return true;
  return false;
}

const CommandPermissionTable& engine_permissions() {
  // Built on the first call and shared afterwards; the language makes this initialisation run once
  // even if several threads arrive together. Every command gets the same grant, for the window
  // labelled "main" and for labels matching "call-*".
  static const CommandPermissionTable table = [] {
    CommandPermissionTable t;
    for (const char* c : kEngineCommands) t.grant(c, PermissionGrant::local({"call-*", "main"}));
    return t;
  }();
  return table;
}

Result<void> check_engine_caller(const std::string& command, const std::string& window_label) {
  // The origin is fixed here as the private one, so the outcome depends on the command and the
  // window's label alone.
  if (engine_permissions().check(command, window_label, window_label, CallOrigin::private_origin())) return {};
  return fail("Command " + command + " not allowed by ACL");
}

Result<media::PeerConfig> read_peer_config(const Json* config) {
  media::PeerConfig out;
  // Set before anything is read, so these limits also hold when the page sends no settings, and
  // the page has no key to change them. They are the same limits beyond which frame_message
  // refuses a picture.
  out.max_frame_width = kMaxPageFrameWidth;
  out.max_frame_height = kMaxPageFrameHeight;
  if (!config || config->is_null()) return out;
  const Error bad = fail("These connection settings aren't valid.");
  if (!config->is_object() || !only_keys(*config, {"iceServers", "iceTransportPolicy"})) return bad;
  if (auto it = config->find("iceTransportPolicy"); it != config->end() && !it->is_null()) {
    if (!it->is_string()) return bad;
    const auto& policy = it->get_ref<const std::string&>();
    // "all" and an absent or null policy both leave relay_only off; just "relay" turns it on. Any
    // other word is an error, so a misspelt "relay" can't quietly allow direct connections.
    if (policy != "all" && policy != "relay") return bad;
    out.relay_only = policy == "relay";
  }
  if (auto it = config->find("iceServers"); it != config->end() && !it->is_null()) {
    if (!it->is_array()) return bad;
    // Checked before the loop, so the work done for a page's list is bounded.
    if (it->size() > media::kMaxIceServers) return fail("There are too many ICE servers.");
    for (const Json& entry : *it) {
      if (!entry.is_object() || !only_keys(entry, {"urls", "username", "credential"})) return bad;
      media::IceServer server;
      auto urls = entry.find("urls");
      if (urls == entry.end()) return fail("This ICE server address isn't valid.");
      // A server may give one address as a plain string or several as an array; both end up in the
      // same list. An empty array gets through this step and is left to ice_setup below.
      if (urls->is_string()) {
        server.urls.push_back(urls->get<std::string>());
      } else if (urls->is_array() && urls->size() <= media::kMaxIceUrls) {
        for (const Json& u : *urls) {
          if (!u.is_string()) return fail("This ICE server address isn't valid.");
          server.urls.push_back(u.get<std::string>());
        }
      } else {
        return fail("This ICE server address isn't valid.");
      }
      // Pairs each key with the field it fills, so both get identical checks. An absent or null
      // value leaves the field as it was constructed; a value that isn't a string refuses the
      // whole configuration.
      for (auto [key, field] : {std::pair{"username", &server.username}, std::pair{"credential", &server.credential}}) {
        auto v = entry.find(key);
        if (v == entry.end() || v->is_null()) continue;
        if (!v->is_string()) return fail("This ICE server's credentials aren't valid.");
        *field = v->get<std::string>();
      }
      out.ice_servers.push_back(std::move(server));
    }
    // The engine's own reading of the list, so a list it would refuse never reaches it.
    if (auto setup = media::ice_setup(out.ice_servers); !setup) return Error{setup.error()};
  }
  return out;
}

Result<media::ChannelOptions> read_channel_options(const Json* options) {
  media::ChannelOptions out;
  if (!options || options->is_null()) return out;
  const Error bad = fail("These data channel options aren't valid.");
  if (!options->is_object() ||
      !only_keys(*options, {"ordered", "maxRetransmits", "maxPacketLifetime", "protocol", "negotiated", "id"}))
    return bad;
  bool negotiated = false;
  std::optional<int> id;
  for (const auto& [key, v] : options->items()) {
    // Null means the same as leaving the key out, so {"id": null} without "negotiated" is still an
    // ordinary channel.
    if (v.is_null()) continue;
    if (key == "ordered" || key == "negotiated") {
      if (!v.is_boolean()) return bad;
      (key == "ordered" ? out.ordered : negotiated) = v.get<bool>();
    } else if (key == "protocol") {
      if (!v.is_string()) return bad;
      out.protocol = v.get<std::string>();
      // The limit counts bytes, not characters. A NUL inside the text is refused because anything
      // that handles it as a C string would stop there and see a shorter name.
      if (out.protocol.size() > media::kMaxLabelBytes || has_nul(out.protocol)) return bad;
    } else {
      // An id may be at most 65534, while the retransmit count and the lifetime may go up to
      // 65535. The range is checked here so that the assignments below can't receive a negative
      // number, which would read as "not set".
      auto n = small_int(v, key == "id" ? 65534 : 65535);
      if (!n) return bad;
      if (key == "id") id = *n;
      else (key == "maxRetransmits" ? out.max_retransmits : out.max_packet_lifetime) = *n;
    }
  }
  // A value of zero or more means the option was given. At most one of the two limits may be set,
  // so maxRetransmits 0 together with maxPacketLifetime 100 is refused: 0 is a real setting, not
  // an absent one.
  if (out.max_retransmits >= 0 && out.max_packet_lifetime >= 0) return bad;
  // A stream id agreed out of band needs both, as the standard interface has it.
  if (negotiated != id.has_value()) return bad;
  if (id) out.negotiated_id = *id;
  return out;
}

Result<EngineCall> read_engine_call(const Invocation& inv) {
  // Each branch fills the fields its own command uses and leaves the others at their defaults, so
  // code that runs a call must read just the fields set for that command. Nothing is changed in
  // the engine here, so a refused call leaves connections and sources as they were.
  EngineCall call;
  call.command = inv.name();
  const std::string& c = call.command;
  if (!engine_command(c)) return fail("Command " + c + " not found");
  if (c == "media_available") return call;

  if (c == "media_open") {
    auto frames = inv.channel_arg("frames");
    if (!frames) return Error{frames.error()};
    // A null pointer makes read_peer_config return its defaults. The tests come before at()
    // because at() throws for a missing key, and an invocation that carries raw bytes has its body
    // there instead of named arguments.
    const Json* config = inv.has_bytes() || !inv.args().is_object() || !inv.args().contains("config")
                             ? nullptr
                             : &inv.args().at("config");
    auto parsed = read_peer_config(config);
    if (!parsed) return Error{parsed.error()};
    call.config = std::move(*parsed);
    call.frames = std::move(*frames);
    return call;
  }

  if (c == "media_send_binary") {
    // The whole body is the message itself, so the connection and channel travel in headers. An
    // invocation with named arguments can't be read this way and is refused first.
    if (!inv.has_bytes()) return fail("invalid args for command `media_send_binary`: expected raw bytes");
    auto peer = inv.header("x-vorpin-peer");
    if (!peer || peer->empty()) return kNoConnection;
    auto channel = header_u32(inv.header("x-vorpin-channel"));
    if (!channel) return fail("There is no such data channel.");
    auto handle = to_handle(*channel);
    if (!handle) return Error{handle.error()};
    // Measured on the invocation's own bytes, before they are put into the call.
    if (inv.bytes().size() > media::kMaxMessageBytes) return fail("This message is too large.");
    call.peer = *peer;
    call.channel = *handle;
    call.bytes = inv.bytes();
    return call;
  }

  if (c == "media_devices") return call;
  if (c == "media_open_source") {
    auto frames = inv.channel_arg("frames");
    if (!frames) return Error{frames.error()};
    auto kind = inv.string_arg("kind");
    if (!kind) return Error{kind.error()};
    if (*kind != "audio" && *kind != "video") return fail("Choose audio or video.");
    // Two layers: the outer result fails for an argument of the wrong kind, and the inner optional
    // is empty when none was given. Hence *device asks whether there is a name and **device is the
    // name.
    auto device = inv.optional_string_arg("device");
    if (!device) return Error{device.error()};
    if (*device && !device_token(**device)) return fail(media::kDeviceNotFound);
    const Error bad = fail("These source settings aren't valid.");
    auto w = optional_int(inv.args(), "width", 16, 1920, 640);
    auto h = optional_int(inv.args(), "height", 16, 1080, 360);
    auto fps = optional_int(inv.args(), "fps", 1, 30, 30);
    // An absent size gives 640 by 360 at 30 frames a second. Both sides must be even: 641 by 360
    // lies within the ranges but is refused.
    if (!w || !h || !fps || *w % 2 || *h % 2) return bad;
    call.spec.kind = *kind == "audio" ? media::SourceKind::microphone : media::SourceKind::camera;
    call.spec.device = device->value_or("");
    call.spec.width = *w;
    call.spec.height = *h;
    call.spec.fps = *fps;
    call.frames = std::move(*frames);
    return call;
  }
  if (c == "media_open_screen") {
    auto frames = inv.channel_arg("frames");
    if (!frames) return Error{frames.error()};
    auto kind = inv.string_arg("kind");
    if (!kind) return Error{kind.error()};
    auto id = inv.u32_arg("sourceId");
    if (!id) return Error{id.error()};
    if (*kind != "screen" && *kind != "window") return fail("Choose a screen or window");
    call.spec.kind = media::SourceKind::screen;
    // The capture may be as large as the largest frame frame_message accepts. Size and rate are
    // fixed here, and the page chooses just which screen or window to show.
    call.spec.width = kMaxPageFrameWidth;
    call.spec.height = kMaxPageFrameHeight;
    call.spec.fps = 15;
    // The page shows its own share small: a smaller, slower picture is enough.
    call.spec.preview_width = 640;
    call.spec.preview_height = 360;
    call.spec.preview_fps = 5;
    // A screen has no label or transceiver, so the two fields carry the target's kind and number
    // to open_source, which passes them to Target::find. The number survives the trip through int:
    // 4294967295 is held as -1 and becomes 4294967295 again when cast back.
    call.label = *kind;
    call.transceiver = int(*id);
    call.frames = std::move(*frames);
    return call;
  }
  if (c == "media_close_source" || c == "media_set_source_enabled" || c == "media_acknowledge_source_frame") {
    auto source = inv.string_arg("source");
    if (!source) return Error{source.error()};
    // A malformed id gets the same answer as one that isn't open, before any lookup is made.
    if (!source_id(*source)) return kNoSource;
    call.source = std::move(*source);
    if (c == "media_set_source_enabled") {
      auto enabled = inv.bool_arg("enabled");
      if (!enabled) return Error{enabled.error()};
      call.flag = *enabled;
    }
    return call;
  }
  if (c == "media_set_audio_output") {
    auto device = inv.string_arg("device");
    if (!device) return Error{device.error()};
    if (!device_token(*device)) return fail("That device could not be used.");
    call.device = std::move(*device);
    return call;
  }

  // Every command that gets this far names a connection. media_create_offer, media_create_answer,
  // media_transceivers, media_stats and media_close need nothing more and pass through the
  // branches below untouched.
  auto peer = inv.string_arg("peer");
  if (!peer) return Error{peer.error()};
  call.peer = std::move(*peer);

  if (c == "media_set_local_description" || c == "media_set_remote_description") {
    auto type = inv.string_arg("type");
    if (!type) return Error{type.error()};
    auto sdp = inv.string_arg("sdp");
    if (!sdp) return Error{sdp.error()};
    // Offers and answers are the two kinds handled, so the provisional answers and rollbacks of
    // the WebRTC interface are refused. This test also lets the conversion below treat whatever
    // isn't an offer as an answer.
    if (*type != "offer" && *type != "answer") return fail("This session description isn't valid.");
    if (auto checked = media::check_sdp(*sdp); !checked) return Error{checked.error()};
    call.description = {*type == "offer" ? media::SdpType::offer : media::SdpType::answer, std::move(*sdp)};
  } else if (c == "media_add_ice_candidate") {
    auto mline = inv.u32_arg("mline");
    if (!mline) return Error{mline.error()};
    auto candidate = inv.string_arg("candidate");
    if (!candidate) return Error{candidate.error()};
    // The index counts from zero, so it must stay below the limit, not equal it. Whether the
    // description really has that section is left to the connection.
    if (*mline >= media::kMaxSdpMedia) return fail("This ICE candidate isn't valid.");
    auto line = media::check_candidate(*candidate);
    if (!line) return Error{line.error()};
    call.mline = *mline;
    // Keeps the line that check_candidate returned, not the text the page sent.
    call.candidate = std::move(*line);
  } else if (c == "media_create_data_channel") {
    auto label = inv.string_arg("label");
    if (!label) return Error{label.error()};
    if (label->size() > media::kMaxLabelBytes || has_nul(*label)) return fail("This data channel's label isn't valid.");
    const Json* options = inv.args().contains("options") ? &inv.args().at("options") : nullptr;
    auto parsed = read_channel_options(options);
    if (!parsed) return Error{parsed.error()};
    call.label = std::move(*label);
    call.options = std::move(*parsed);
  } else if (c == "media_send_text" || c == "media_close_channel") {
    auto channel = inv.u32_arg("channel");
    if (!channel) return Error{channel.error()};
    auto handle = to_handle(*channel);
    if (!handle) return Error{handle.error()};
    call.channel = *handle;
    if (c == "media_send_text") {
      auto text = inv.string_arg("text");
      if (!text) return Error{text.error()};
      // Counted in bytes, so text outside ASCII reaches the limit with fewer characters. The same
      // limit applies to binary messages.
      if (text->size() > media::kMaxMessageBytes) return fail("This message is too large.");
      if (has_nul(*text)) return fail("This message isn't valid text.");
      call.text = std::move(*text);
    }
  } else if (c == "media_add_transceiver" || c == "media_add_test_track") {
    auto kind = inv.string_arg("kind");
    if (!kind) return Error{kind.error()};
    auto direction = inv.string_arg("direction");
    if (!direction) return Error{direction.error()};
    auto k = read_kind(*kind);
    if (!k) return Error{k.error()};
    auto d = read_direction(*direction);
    if (!d) return Error{d.error()};
    call.kind = *k;
    call.direction = *d;
  } else if (c == "media_set_direction") {
    auto transceiver = inv.u32_arg("transceiver");
    if (!transceiver) return Error{transceiver.error()};
    auto direction = inv.string_arg("direction");
    if (!direction) return Error{direction.error()};
    // This bound comes before the cast to int below, which therefore can't overflow. It's a fixed
    // ceiling; whether the connection has that transceiver is for the connection to say.
    if (*transceiver >= media::kMaxTransceivers) return fail("There is no such transceiver.");
    auto d = read_direction(*direction);
    if (!d) return Error{d.error()};
    call.transceiver = int(*transceiver);
    call.direction = *d;
  } else if (c == "media_acknowledge_frame") {
    auto track = inv.string_arg("track");
    if (!track) return Error{track.error()};
    call.track = std::move(*track);
  } else if (c == "media_add_sender") {
    auto kind = inv.string_arg("kind");
    if (!kind) return Error{kind.error()};
    auto direction = inv.string_arg("direction");
    if (!direction) return Error{direction.error()};
    auto stream = inv.string_arg("stream");
    if (!stream) return Error{stream.error()};
    auto track = inv.string_arg("track");
    if (!track) return Error{track.error()};
    auto k = read_kind(*kind);
    if (!k) return Error{k.error()};
    auto d = read_direction(*direction);
    if (!d) return Error{d.error()};
    // A receive-only direction is read without complaint by read_direction, but a sender needs one
    // that sends, so it is refused here before the engine is asked.
    if (*d != media::Direction::sendonly && *d != media::Direction::sendrecv)
      return fail("A track needs a direction that sends.");
    if (!name_token(*stream) || !name_token(*track)) return fail("This track's name isn't valid.");
    call.kind = *k;
    call.direction = *d;
    call.stream = std::move(*stream);
    call.track = std::move(*track);
  } else if (c == "media_replace_source" || c == "media_set_sender_active") {
    auto transceiver = inv.u32_arg("transceiver");
    if (!transceiver) return Error{transceiver.error()};
    if (*transceiver >= media::kMaxTransceivers) return fail("There is no such sender.");
    call.transceiver = int(*transceiver);
    if (c == "media_replace_source") {
      auto source = inv.optional_string_arg("source");
      if (!source) return Error{source.error()};
      // No source and an empty source both mean "send nothing": the call keeps an empty id, and
      // run_on_connection then hands replace_source a null pointer. Anything else must have the
      // form of an id that reserve_source gives out.
      if (*source && !(*source)->empty() && !source_id(**source)) return kNoSource;
      call.source = source->value_or("");
    } else {
      auto active = inv.bool_arg("active");
      if (!active) return Error{active.error()};
      call.flag = *active;
    }
  } else if (c == "media_set_track_audio") {
    auto track = inv.string_arg("track");
    if (!track) return Error{track.error()};
    auto volume = inv.u32_arg("volume");
    if (!volume) return Error{volume.error()};
    auto muted = inv.bool_arg("muted");
    if (!muted) return Error{muted.error()};
    if (*volume > 100) return fail("This volume isn't valid.");
    if (track->size() > 32) return fail("There is no such track.");
    call.track = std::move(*track);
    // The page works in whole percent and the engine in a fraction, so 35 becomes 0.35 and 100
    // becomes 1.0. The check above keeps the result between 0 and 1.
    call.volume = double(*volume) / 100.0;
    // The flag's sense depends on the command: here true silences the track, while for a source it
    // means enabled and for a sender active.
    call.flag = *muted;
  }
  return call;
}

std::optional<std::vector<uint8_t>> frame_message(const media::VideoFrame& f, uint32_t track_number,
                                                  uint32_t skipped) {
  // Takes single-plane RGBA alone and refuses any other picture with nullopt, so callers must be
  // ready to send nothing. Testing for positive sizes first also keeps the height - 1 below from
  // going negative.
  if (f.format != media::FrameFormat::rgba || f.planes != 1 || f.width <= 0 || f.height <= 0 ||
      f.width > kMaxPageFrameWidth || f.height > kMaxPageFrameHeight)
    return std::nullopt;
  const size_t row = size_t(f.width) * 4;
  // The last row needs just its pixels, not its padding. With width 100, stride 512, height 3 and
  // offset 0, the data must hold 512 * 2 + 400 = 1424 bytes. A negative stride is refused before
  // the cast, which would make it a huge number. Without these checks the copy below could read
  // past the frame's data.
  if (f.stride[0] < 0 || size_t(f.stride[0]) < row ||
      f.offset[0] + size_t(f.stride[0]) * size_t(f.height - 1) + row > f.data.size())
    return std::nullopt;
  // The layout is track number at byte 0, width at 4, height at 8, skipped frames at 12 and time
  // at 16, all lowest byte first, with the pixels after kFrameHeaderBytes. That constant must be
  // at least 24. A 640 by 360 frame has rows of 2560 bytes and 921600 bytes of pixels.
  std::vector<uint8_t> out(kFrameHeaderBytes + row * size_t(f.height));
  put_u32(out.data(), track_number);
  put_u32(out.data() + 4, uint32_t(f.width));
  put_u32(out.data() + 8, uint32_t(f.height));
  put_u32(out.data() + 12, skipped);
  // Shifted as an unsigned number, so a negative time keeps its two's-complement bits and can be
  // read back as a signed 64-bit value.
  const uint64_t pts = uint64_t(f.pts_us);
  for (int i = 0; i < 8; ++i) out[16 + size_t(i)] = uint8_t(pts >> (8 * i));
  // Rows are copied one at a time to leave out any padding between them; the reader can then take
  // width * 4 as the distance from row to row.
  uint8_t* to = out.data() + kFrameHeaderBytes;
  for (int y = 0; y < f.height; ++y)
    std::memcpy(to + row * size_t(y), f.data.data() + f.offset[0] + size_t(f.stride[0]) * size_t(y), row);
  return out;
}

// ---- Strand

void Strand::post(Runtime& runtime, std::function<void()> work) {
  {
    // running_ means that a drain is scheduled or under way. Just the post that finds it false
    // starts one, so a strand has at most one drain and its work runs in the order it was queued,
    // without overlapping.
    std::lock_guard g(mu_);
    queue_.push_back(std::move(work));
    if (running_) return;
    running_ = true;
  }
  // Started after the lock is released. The captured shared pointer keeps the strand alive until
  // its queue is empty, even if its owner goes first; this needs the strand itself to be held by a
  // shared pointer.
  runtime.spawn_blocking([self = shared_from_this()](const CancelToken&) { self->drain(); });
}

void Strand::drain() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard g(mu_);
      // Finding the queue empty and clearing running_ happen under one lock. If they were apart, a
      // post in between would still see a running drain and leave its work in the queue with
      // nobody to take it.
      if (queue_.empty()) {
        running_ = false;
        return;
      }
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // Run without the lock, so other threads can queue more meanwhile, and the work may post to
    // its own strand.
    work();
  }
}

// ---- CallEngine

void CallEngine::add(const std::string& id, std::shared_ptr<EnginePeer> peer) {
  std::lock_guard g(mu_);
  peers_[id] = std::move(peer);
}

std::shared_ptr<EnginePeer> CallEngine::find(const std::string& id, const std::string& owner) const {
  std::lock_guard g(mu_);
  auto it = peers_.find(id);
  // An id that belongs to another window is treated as unknown. This is what keeps one window from
  // driving another's connections.
  if (it == peers_.end() || it->second->owner() != owner) return nullptr;
  return it->second;
}

// Drops the record and nothing else: the engine's connection stays open until the engine itself is
// told to close it. Code that still holds the peer's shared pointer can go on using it.
void CallEngine::forget(const std::string& id) {
  std::lock_guard g(mu_);
  peers_.erase(id);
}

void CallEngine::forget_window(const std::string& owner) {
  std::lock_guard g(mu_);
  std::erase_if(peers_, [&](const auto& e) { return e.second->owner() == owner; });
}

// Returns the ids instead of closing anything, so the caller can close the connections in the
// engine after this lock is released. The id is copied out before the erase, which destroys the
// key.
std::vector<std::string> CallEngine::forget_gone_pages(const std::string& owner) {
  std::vector<std::string> gone;
  std::lock_guard g(mu_);
  for (auto it = peers_.begin(); it != peers_.end();) {
    if (it->second->owner() == owner && it->second->page_gone()) {
      gone.push_back(it->first);
      it = peers_.erase(it);
    } else {
      ++it;
    }
  }
  return gone;
}

size_t CallEngine::size() const {
  std::lock_guard g(mu_);
  return peers_.size();
}

// Gives a copy of the ids, so a caller can make slow engine calls for each without holding the
// lock. A connection may be gone by the time its id is used.
std::vector<std::string> CallEngine::peers_of(const std::string& owner) const {
  std::vector<std::string> out;
  std::lock_guard g(mu_);
  for (const auto& [id, p] : peers_)
    if (p->owner() == owner) out.push_back(id);
  return out;
}

Result<std::string> CallEngine::reserve_source(const std::string& owner) {
  std::lock_guard g(mu_);
  size_t mine = 0;
  // Counts open sources and places still reserved; each comparison adds 0 or 1. Without the
  // reservations, two openings at the same time could both see the last free place and take the
  // window over its limit.
  for (const auto& [id, s] : sources_) mine += s->owner() == owner;
  for (const auto& [id, o] : reserved_) mine += o == owner;
  if (mine >= kMaxSourcesPerWindow) return fail("This window has too many cameras and microphones open.");
  // The number goes up under the lock, so simultaneous openings get different ids, and the id of a
  // closed source isn't handed out again. The form must stay in step with source_id, which refuses
  // others.
  std::string id = "src" + std::to_string(next_source_++);
  reserved_[id] = owner;
  return id;
}

// Ends a reservation either way: with a source it becomes an open one, and with null, after a
// failed opening, its place is freed. Both steps share one lock, so a count made by reserve_source
// can't miss the source in between.
void CallEngine::add_source(const std::string& id, std::shared_ptr<EngineSource> source) {
  std::lock_guard g(mu_);
  reserved_.erase(id);
  if (source) sources_[id] = std::move(source);
}

std::shared_ptr<EngineSource> CallEngine::find_source(const std::string& id, const std::string& owner) const {
  std::lock_guard g(mu_);
  auto it = sources_.find(id);
  if (it == sources_.end() || it->second->owner() != owner) return nullptr;
  return it->second;
}

// Finds and removes in one locked step, so of two closes arriving together just one gets the
// source and the other gets null. The caller then owns the closing, which happens outside the
// lock.
std::shared_ptr<EngineSource> CallEngine::take_source(const std::string& id, const std::string& owner) {
  std::lock_guard g(mu_);
  auto it = sources_.find(id);
  if (it == sources_.end() || it->second->owner() != owner) return nullptr;
  auto out = std::move(it->second);
  sources_.erase(it);
  return out;
}

// With only_gone_pages set it takes what a reloaded page left behind; without it, everything the
// window owns, for when the window closes. The caller must close each source it receives.
std::vector<std::shared_ptr<EngineSource>> CallEngine::take_window_sources(const std::string& owner,
                                                                           bool only_gone_pages) {
  std::vector<std::shared_ptr<EngineSource>> out;
  std::lock_guard g(mu_);
  for (auto it = sources_.begin(); it != sources_.end();) {
    if (it->second->owner() == owner && (!only_gone_pages || it->second->page_gone())) {
      out.push_back(std::move(it->second));
      it = sources_.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

// Counts open sources, without the places still reserved.
size_t CallEngine::sources() const {
  std::lock_guard g(mu_);
  return sources_.size();
}

// Remembered per window rather than per connection, so open_connection can give the choice to
// connections opened later.
void CallEngine::set_output(const std::string& owner, const std::string& device) {
  std::lock_guard g(mu_);
  outputs_[owner] = device;
}

std::string CallEngine::output(const std::string& owner) const {
  std::lock_guard g(mu_);
  auto it = outputs_.find(owner);
  return it == outputs_.end() ? "" : it->second;
}

// ---- EngineSource (its callbacks run on the source's thread)

EngineSource::EngineSource(std::string id, std::string owner, std::shared_ptr<Channel> frames, Emit emit)
    : id_(std::move(id)), owner_(std::move(owner)), frames_(std::move(frames)), emit_(std::move(emit)) {}

bool EngineSource::wants_frame() {
  if (page_gone()) return false;
  // The exchange tests and claims the turn in one atomic step. A true answer uses the turn up, and
  // on_frame gives it back itself if nothing went out. Frames refused meanwhile are counted for
  // the next header.
  if (!ready_.exchange(false)) {
    skipped_since_.fetch_add(1);
    return false;
  }
  return true;
}

void EngineSource::on_frame(const media::VideoFrame& frame) {
  // A source's frames carry 0 as their track number. The skipped count is read and reset in one
  // step, so a frame counted at the same moment goes into the next header instead of being lost.
  auto message = frame_message(frame, 0, skipped_since_.exchange(0));
  // If no message went out, the page has nothing to acknowledge. Without restoring the turn here,
  // the source would wait for an acknowledgement that isn't coming.
  if (!message || !frames_->send(std::move(*message))) ready_ = true;
}

void EngineSource::on_ended(const std::string& why) {
  emit_("media-source-ended", Json{{"source", id_}, {"message", why}});
}

void EngineSource::close() {
  // Null when opening failed, since open_source sets it just after a successful start.
  if (source) source->close();
}

// ---- EnginePeer (its callbacks run on GStreamer's threads)

EnginePeer::EnginePeer(std::string owner, std::shared_ptr<Channel> frames, Emit emit)
    : owner_(std::move(owner)), frames_(std::move(frames)), emit_(std::move(emit)) {}

void EnginePeer::set_id(const std::string& id) {
  std::vector<std::pair<std::string, Json>> early;
  {
    std::lock_guard g(mu_);
    id_ = id;
    // Swapped out under the lock and emitted after it, so emit_ isn't called while mu_ is held.
    // These events were stored without an id, which is why each gets its peer field here.
    early.swap(early_);
  }
  for (auto& [event, payload] : early) {
    payload["peer"] = id;
    emit_(event, std::move(payload));
  }
}

std::string EnginePeer::id() const {
  std::lock_guard g(mu_);
  return id_;
}

void EnginePeer::send(const std::string& event, Json payload) {
  std::string id;
  {
    std::lock_guard g(mu_);
    // Until the engine has returned an id, an event couldn't say which connection it is about, so
    // it is kept for set_id. Once 256 are waiting, further ones are dropped.
    if (id_.empty()) {
      // Bounded: a connection says little before its first command.
      if (early_.size() < 256) early_.emplace_back(event, std::move(payload));
      return;
    }
    id = id_;
  }
  // Added here for every event, so the callbacks below leave the connection's id out of their
  // payloads.
  payload["peer"] = id;
  emit_(event, std::move(payload));
}

// Returns a shared pointer, so the counters stay valid for the caller after the lock is released,
// even if on_track replaces the entry for that track meanwhile.
std::shared_ptr<EnginePeer::TrackPump> EnginePeer::pump(const std::string& track) const {
  std::lock_guard g(mu_);
  auto it = tracks_.find(track);
  return it == tracks_.end() ? nullptr : it->second;
}

void EnginePeer::acknowledge(const std::string& track) {
  // An unknown track is ignored, and so is an audio track, as on_track makes pumps for video
  // alone.
  if (auto p = pump(track)) p->ready = true;
}

void EnginePeer::on_ice_candidate(unsigned mline, const std::string& candidate) {
  send("media-ice-candidate", Json{{"mline", mline}, {"candidate", candidate}});
}
void EnginePeer::on_negotiation_needed() { send("media-negotiation-needed", Json::object()); }
void EnginePeer::on_connection_state(const std::string& state) {
  send("media-connection-state", Json{{"state", state}});
}
void EnginePeer::on_ice_connection_state(const std::string& state) {
  send("media-ice-connection-state", Json{{"state", state}});
}
void EnginePeer::on_ice_gathering_state(const std::string& state) {
  send("media-ice-gathering-state", Json{{"state", state}});
}
// Describes the channel in the same form as the answer to media_create_data_channel, so the page
// can treat channels opened by either side alike.
void EnginePeer::on_data_channel(const media::ChannelInfo& info) {
  send("media-data-channel", Json{{"channel", channel_json(info.id, info.label, info.protocol, info.ordered)}});
}
void EnginePeer::on_channel_open(int id) { send("media-channel-open", Json{{"channel", id}}); }
void EnginePeer::on_channel_close(int id) { send("media-channel-close", Json{{"channel", id}}); }
void EnginePeer::on_channel_text(int id, const std::string& text) {
  send("media-channel-text", Json{{"channel", id}, {"text", text}});
}
void EnginePeer::on_channel_binary(int id, std::span<const uint8_t> bytes) {
  // JSON text can't hold arbitrary bytes, so they travel as Base64, four characters for every
  // three bytes: 01 02 03 becomes "AQID". GLib allocates the result, which is why it must be
  // released with g_free after the copy.
  gchar* b64 = g_base64_encode(bytes.data(), bytes.size());
  Json payload{{"channel", id}, {"data", std::string(b64 ? b64 : "")}};
  g_free(b64);
  send("media-channel-binary", std::move(payload));
}
void EnginePeer::on_channel_error(int id, const std::string& message) {
  send("media-channel-error", Json{{"channel", id}, {"message", message}});
}
void EnginePeer::on_error(const std::string& message) { send("media-error", Json{{"message", message}}); }

void EnginePeer::on_track(const media::TrackInfo& track) {
  if (track.kind == media::MediaKind::video) {
    auto p = std::make_shared<TrackPump>();
    // The number after the prefix goes into each frame's header: "remote-3" gives 3. If the id has
    // another form or no digits follow, the pump keeps its initial number.
    constexpr std::string_view prefix = "remote-";
    if (track.id.starts_with(prefix)) {
      const char* from = track.id.data() + prefix.size();
      (void)std::from_chars(from, track.id.data() + track.id.size(), p->number);
    }
    // The lock must end with this block, because send() below takes mu_ too. The pump is stored
    // before the page hears of the track, so an acknowledgement that follows the event finds it.
    std::lock_guard g(mu_);
    tracks_[track.id] = std::move(p);
  }
  Json info{{"id", track.id}, {"kind", media::to_string(track.kind)}, {"mid", track.mid}};
  // A negative index means there is no transceiver to name, so the key is left out.
  if (track.transceiver >= 0) info["transceiver"] = track.transceiver;
  send("media-track", Json{{"track", std::move(info)}});
}

void EnginePeer::on_video_frame(const media::VideoFrame& frame) {
  auto p = pump(frame.track);
  if (!p || !frames_ || frames_->closed()) return;
  // One frame per acknowledgement; what comes meanwhile is dropped and counted.
  if (!p->ready.exchange(false)) {
    p->skipped_since.fetch_add(1);
    p->skipped.fetch_add(1);
    return;
  }
  auto message = frame_message(frame, p->number, p->skipped_since.exchange(0));
  // No message means nothing for the page to acknowledge, so the turn is given back at once and
  // the next frame gets its chance.
  if (!message) {
    p->ready = true;
    return;
  }
  // Counts just the frames the channel accepted.
  if (frames_->send(std::move(*message))) p->sent.fetch_add(1);
}

// ---- the commands

namespace {

Json description_json(const media::SessionDescription& d) {
  return Json{{"type", d.type == media::SdpType::offer ? "offer" : "answer"}, {"sdp", d.sdp}};
}

// Gives the invocation its one reply, the error or the value as JSON. Callers must return right
// after it.
template <class T>
void answer(const InvocationPtr& inv, Result<T>& r) {
  if (!r) return inv->reject(r.error());
  inv->resolve(Json(*r));
}

void answer_void(const InvocationPtr& inv, const Result<void>& r) {
  if (!r) return inv->reject(r.error());
  inv->resolve(nullptr);
}

Json stats_json(media::PeerConnection& pc, EnginePeer& peer, nlohmann::json reports) {
  Json tracks = Json::array();
  for (const auto& t : pc.track_stats()) {
    uint64_t sent = 0, skipped = 0;
    // Joins the engine's own counts with those of the page's side. A track without a pump, such as
    // an audio track, reports 0 sent and 0 skipped.
    if (auto p = peer.pump(t.id)) {
      sent = p->sent.load();
      skipped = p->skipped.load();
    }
    // The played level is limited to the range 0 to 1 and sent in thousandths, so 0.25 becomes
    // 250. The counters are 64 bits wide inside and saturate at 32 bits on the way out.
    tracks.push_back(Json{{"id", t.id},
                          {"kind", media::to_string(t.kind)},
                          {"frames", clamp_u32(t.frames)},
                          {"dropped", clamp_u32(t.dropped)},
                          {"sent", clamp_u32(sent)},
                          {"skipped", clamp_u32(skipped)},
                          {"width", t.width},
                          {"height", t.height},
                          {"played", clamp_u32(t.played)},
                          {"level", uint32_t(std::lround(std::clamp(t.played_level, 0.f, 1.f) * 1000))}});
  }
  Json senders = Json::array();
  for (const auto& s : pc.sender_stats())
    senders.push_back(Json{{"transceiver", s.transceiver},
                           {"kind", media::to_string(s.kind)},
                           {"pushed", clamp_u32(s.pushed)},
                           {"active", s.active}});
  // The reports arrive as the library's plain JSON type and are written out and parsed again to
  // get the type used here. The replace handler puts a substitute character in place of invalid
  // UTF-8, for which dump() would otherwise throw.
  return Json{{"state", pc.connection_state()}, {"reports", Json::parse(reports.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))}, {"tracks", std::move(tracks)}, {"senders", std::move(senders)}};
}

// Runs on the connection's strand, off the UI thread.
void run_on_connection(App& app, const InvocationPtr& inv, const std::shared_ptr<EnginePeer>& peer,
                       const EngineCall& call) {
  CallEngine& state = app.state<CallEngine>();
  const std::string& c = call.command;
  // Handled before the lookup below. The record goes first, so commands arriving from now on find
  // no peer, and then the engine's answer to closing is passed on.
  if (c == "media_close") {
    state.forget(call.peer);
    return answer_void(inv, state.engine().close(call.peer, inv->label()));
  }
  // Looked up anew for each command, because one queued earlier on the same strand may have closed
  // the connection since this one was posted.
  auto pc = state.engine().find(call.peer, inv->label());
  if (!pc) return inv->reject(kNoConnection.message);
  if (c == "media_create_offer" || c == "media_create_answer") {
    auto d = c == "media_create_offer" ? pc->create_offer() : pc->create_answer();
    if (!d) return inv->reject(d.error());
    return inv->resolve(description_json(*d));
  }
  if (c == "media_set_local_description") return answer_void(inv, pc->set_local_description(call.description));
  if (c == "media_set_remote_description") return answer_void(inv, pc->set_remote_description(call.description));
  if (c == "media_add_ice_candidate") return answer_void(inv, pc->add_ice_candidate(call.mline, call.candidate));
  if (c == "media_create_data_channel") {
    auto id = pc->create_data_channel(call.label, call.options);
    if (!id) return inv->reject(id.error());
    return inv->resolve(channel_json(*id, call.label, call.options.protocol, call.options.ordered));
  }
  if (c == "media_send_text") return answer_void(inv, pc->send_text(call.channel, call.text));
  if (c == "media_send_binary") return answer_void(inv, pc->send_binary(call.channel, call.bytes));
  if (c == "media_close_channel") return answer_void(inv, pc->close_channel(call.channel));
  if (c == "media_add_transceiver") {
    auto index = pc->add_transceiver(call.kind, call.direction);
    return answer(inv, index);
  }
  if (c == "media_set_direction") return answer_void(inv, pc->set_direction(call.transceiver, call.direction));
  if (c == "media_add_test_track") {
    // Refused unless the application runs with test sources, so a page can't turn generated media
    // on by itself.
    if (!state.test_sources()) return inv->reject("Test sources are turned off.");
    auto index = pc->add_test_track(call.kind, call.direction, {});
    return answer(inv, index);
  }
  if (c == "media_add_sender") {
    auto index = pc->add_sender({call.kind, call.direction, call.stream, call.track});
    return answer(inv, index);
  }
  if (c == "media_replace_source") {
    std::shared_ptr<media::LocalSource> source;
    if (!call.source.empty()) {
      // Looked up with the window's label, so a page can attach just the sources its own window
      // opened. The sender then shares the source with the record.
      auto found = state.find_source(call.source, inv->label());
      if (!found || !found->source) return inv->reject(kNoSource.message);
      source = found->source;
    }
    return answer_void(inv, pc->replace_source(call.transceiver, std::move(source)));
  }
  if (c == "media_set_sender_active") return answer_void(inv, pc->set_sender_active(call.transceiver, call.flag));
  if (c == "media_set_track_audio") return answer_void(inv, pc->set_track_audio(call.track, call.volume, call.flag));
  if (c == "media_transceivers") {
    Json list = Json::array();
    for (const auto& t : pc->transceivers()) {
      list.push_back(Json{{"index", t.index},
                          {"mid", t.mid},
                          {"kind", media::to_string(t.kind)},
                          {"direction", media::to_string(t.direction)},
                          {"current_direction", t.current_direction ? Json(media::to_string(*t.current_direction))
                                                                    : Json(nullptr)}});
    }
    return inv->resolve(std::move(list));
  }
  if (c == "media_stats") {
    auto reports = pc->stats();
    if (!reports) return inv->reject(reports.error());
    return inv->resolve(stats_json(*pc, *peer, std::move(*reports)));
  }
  // Reached by a name that is in kEngineCommands but has no branch above, so the page still gets
  // an answer.
  inv->reject("Command " + c + " not found");
}

void open_connection(App& app, const InvocationPtr& inv) {
  app.runtime().spawn_blocking([&app, inv](const CancelToken&) {
    auto call = read_engine_call(*inv);
    if (!call) return inv->reject(call.error());
    // The label is kept rather than a window pointer: the window may close while the connection
    // starts or before a posted event runs.
    const std::string owner = inv->label();
    // The poster does not keep the runtime alive: once the loop is gone, events are dropped.
    auto emit = [poster = app.runtime().ui(), app = &app, owner](const std::string& event, Json payload) {
      poster.post([app, owner, event, payload = std::move(payload)] { emit_shell_event_to(*app, owner, event, payload); });
    };
    auto peer = std::make_shared<EnginePeer>(owner, call->frames, std::move(emit));
    CallEngine& state = app.state<CallEngine>();
    // An earlier page of this window that reloaded left its connections behind; nobody
    // can reach them any more, and they would count against the window's limit.
    for (const std::string& gone : state.forget_gone_pages(owner)) (void)state.engine().close(gone, owner);
    call->config.counted_audio_output = state.test_sources();
    // Covers the choice made before this connection existed; set_audio_output switches the
    // connections that are already open.
    call->config.audio_output = state.output(owner);
    // The peer has to exist first, because the engine reports to it and may do so before open
    // returns. Such events are held by send() until set_id.
    auto id = state.engine().open(owner, call->config, peer);
    if (!id) return inv->reject(id.error());
    // Stored before the page gets its answer. The other way round, a command sent straight after
    // the answer could find no such connection.
    state.add(*id, peer);
    // The answer first: the page knows the id before any of its events.
    inv->resolve(*id);
    peer->set_id(*id);
    // The window may have gone while the connection started.
    app.runtime().ui().post([&app, owner] {
      if (!app.window(owner)) close_engine_window(app, owner);
    });
  });
}

Json source_json(const std::string& id, const media::SourceSettings& s) {
  return Json{{"id", id},
              {"kind", media::to_string(s.kind)},
              {"label", s.label},
              {"device", s.device},
              {"width", s.width},
              {"height", s.height},
              {"fps", s.fps},
              {"rate", s.rate},
              {"channels", s.channels}};
}

// Opens a microphone or camera for a page, once the window's media-permission decision
// (asked on the UI thread, for the page it shows now) allows it.
void open_source(App& app, const InvocationPtr& inv) {
  auto call = read_engine_call(*inv);
  if (!call) return inv->reject(call.error());
  Window* window = app.window(inv->label());
  // A screen would come out as a camera here, but the value isn't used then: the permission test
  // below is skipped for screens. For the others, a missing window counts as a refusal.
  const PermissionKind kind =
      call->spec.kind == media::SourceKind::microphone ? PermissionKind::microphone : PermissionKind::camera;
  const bool screen = call->spec.kind == media::SourceKind::screen;
  // A screen is the shell's own capture (no decision of the web engine's is asked for it).
  if (!screen && (!window || request(window->uri(), kind) != PermissionAnswer::allow)) return inv->reject(kSourceNotAllowed);
  app.runtime().spawn_blocking([&app, inv, call = std::move(*call), screen](const CancelToken&) mutable {
    CallEngine& state = app.state<CallEngine>();
    if (screen) {
      // Found before a place is reserved, so a target that has gone needs no cleaning up.
      auto target = Target::find(call.label, uint32_t(call.transceiver));
      if (!target) return inv->reject(media::kNotCaptured);
      // The source calls this for its pictures and the function keeps its own copy of the target.
      // An empty result means there was no picture to give; the third field says whether the
      // pixels are BGRA.
      call.spec.grab = [target = *target]() mutable -> std::optional<media::RawPicture> {
        auto picture = Target::picture(target);
        if (!picture) return std::nullopt;
        return media::RawPicture{picture->width, picture->height, picture->order == PixelOrder::bgra,
                                 std::move(picture->pixels)};
      };
    }
    const std::string owner = inv->label();
    // Sources of an earlier page of this window: nobody can reach them any more.
    for (auto& gone : state.take_window_sources(owner, true)) gone->close();
    // Holds the window's place and fixes the id while the device starts. From here on each way out
    // must reach add_source, or the place would stay taken.
    auto id = state.reserve_source(owner);
    if (!id) return inv->reject(id.error());
    auto emit = [poster = app.runtime().ui(), app = &app, owner](const std::string& event, Json payload) {
      poster.post([app, owner, event, payload = std::move(payload)] { emit_shell_event_to(*app, owner, event, payload); });
    };
    // Made before the source, which needs it as the receiver of its frames and of its end.
    auto record = std::make_shared<EngineSource>(*id, owner, call.frames, std::move(emit));
    // A test picture can stand in for a camera or microphone, but not for a screen.
    call.spec.test = state.test_sources() && !screen;
    auto opened = media::LocalSource::open(call.spec, record);
    if (!opened) {
      state.add_source(*id, nullptr);
      return inv->reject(opened.error());
    }
    // Set before the record enters the table, so a command that finds it there also finds a source
    // to act on. The answer comes last, once the id can be used.
    record->source = std::move(*opened);
    state.add_source(*id, record);
    inv->resolve(source_json(*id, record->source->settings()));
    // The window may have gone while the source started.
    app.runtime().ui().post([&app, owner] {
      if (!app.window(owner)) close_engine_window(app, owner);
    });
  });
}

void close_source(App& app, const InvocationPtr& inv) {
  auto call = read_engine_call(*inv);
  if (!call) return inv->reject(call.error());
  // Removed from the table at once, before the slow part. A second close finds nothing and is
  // rejected, and the window's place is free again while the pipeline is still ending.
  auto record = app.state<CallEngine>().take_source(call->source, inv->label());
  if (!record) return inv->reject(kNoSource.message);
  // Ending a pipeline waits for its thread: off the UI thread.
  app.runtime().spawn_blocking([inv, record](const CancelToken&) {
    record->close();
    inv->resolve(nullptr);
  });
}

void set_audio_output(App& app, const InvocationPtr& inv) {
  auto call = read_engine_call(*inv);
  if (!call) return inv->reject(call.error());
  CallEngine& state = app.state<CallEngine>();
  const std::string owner = inv->label();
  // Stored first, so a connection that starts from now on reads the new device; the worker then
  // switches the ones already open.
  state.set_output(owner, call->device);
  app.runtime().spawn_blocking([&state, inv, owner, device = call->device](const CancelToken&) {
    // Works from a copy of the ids, so a connection may have closed meanwhile; the engine then
    // returns none and it is passed over.
    for (const std::string& id : state.peers_of(owner))
      if (auto pc = state.engine().find(id, owner)) pc->set_audio_output(device);
    inv->resolve(nullptr);
  });
}

Json devices_json(const std::vector<media::DeviceInfo>& devices) {
  Json list = Json::array();
  for (const auto& d : devices) list.push_back(Json{{"kind", d.kind}, {"deviceId", d.id}, {"label", d.label}});
  return list;
}

}  // namespace

void close_engine_window(App& app, const std::string& label) {
  CallEngine& state = app.state<CallEngine>();
  // The tables are emptied before the slow closing starts, so a command still arriving from this
  // window finds nothing to act on. The engine's connections and the sources are closed
  // separately, since each has its own owner.
  state.forget_window(label);
  auto sources = state.take_window_sources(label, false);
  if (app.exiting()) {
    // The loop ends next: closed here, or the pipelines would outlive it.
    state.engine().close_window(label);
    for (auto& s : sources) s->close();
    return;
  }
  app.runtime().spawn_blocking([&state, label, sources = std::move(sources)](const CancelToken&) {
    state.engine().close_window(label);
    for (auto& s : sources) s->close();
  });
}

void engine_command_body(App& app, const InvocationPtr& inv) {
  // The commands that name no connection must be handled before the peer lookup further down,
  // which would reject them. Slow work goes to a worker, and each path replies to the invocation
  // once.
  const std::string& name = inv->name();
  if (name == "media_available") {
    // The first look starts GStreamer and reads its plugin registry.
    app.runtime().spawn_blocking([inv](const CancelToken&) {
      const auto& a = media::engine_available();
      inv->resolve(Json{{"ok", a.ok}, {"message", a.message}, {"missing", a.missing}, {"version", a.version}});
    });
    return;
  }
  if (name == "media_open") return open_connection(app, inv);
  if (name == "media_open_source" || name == "media_open_screen") return open_source(app, inv);
  if (name == "media_close_source") return close_source(app, inv);
  if (name == "media_set_audio_output") return set_audio_output(app, inv);
  if (name == "media_devices") {
    // The device monitor probes the sound server and the cameras: off the UI thread.
    app.runtime().spawn_blocking([&app, inv](const CancelToken&) {
      inv->resolve(devices_json(media::list_devices(app.state<CallEngine>().test_sources())));
    });
    return;
  }
  if (name == "media_set_source_enabled" || name == "media_acknowledge_source_frame") {
    auto call = read_engine_call(*inv);
    if (!call) return inv->reject(call.error());
    auto record = app.state<CallEngine>().find_source(call->source, inv->label());
    // Acknowledging an ended source is no error, as with captures; switching one is.
    if (name == "media_acknowledge_source_frame") {
      if (record) record->acknowledge();
      return inv->resolve(nullptr);
    }
    // Switching needs a live source, so an ended one is rejected here.
    if (!record || !record->source) return inv->reject(kNoSource.message);
    record->source->set_enabled(call->flag);
    return inv->resolve(nullptr);
  }

  std::string id;
  // A raw message has no named arguments, so its connection comes from a header. A missing header
  // gives an empty id, which finds no peer and is rejected below.
  if (inv->has_bytes()) {
    id = inv->header("x-vorpin-peer").value_or("");
  } else {
    auto peer = inv->string_arg("peer");
    if (!peer) return inv->reject(peer.error());
    id = std::move(*peer);
  }
  auto peer = app.state<CallEngine>().find(id, inv->label());
  // Handled outside the strand, so a slow command such as creating an offer doesn't hold up the
  // next video frame.
  if (name == "media_acknowledge_frame") {
    // Cheap and on the UI thread; an unknown connection or track is ignored, as with captures.
    auto call = read_engine_call(*inv);
    if (!call) return inv->reject(call.error());
    if (peer) peer->acknowledge(call->track);
    return inv->resolve(nullptr);
  }
  if (!peer) return inv->reject(kNoConnection.message);
  // Commands of one connection run in the order they were posted, so a candidate sent after a
  // remote description is applied after it. The arguments are read on the strand too, which keeps
  // large descriptions off the UI thread. Capturing the peer keeps it alive until the command has
  // run.
  peer->strand().post(app.runtime(), [&app, inv, peer] {
    auto call = read_engine_call(*inv);
    if (!call) return inv->reject(call.error());
    run_on_connection(app, inv, peer, *call);
  });
}

}  // namespace vorpin
