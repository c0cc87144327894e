/*
 * Checks ICE servers and candidates before they go to the media stack, and rewrites servers into
 * its URI form. ice_setup parses each URL into scheme, host, port and transport, then builds one
 * STUN URI and a list of TURN URIs with the credentials inside. check_candidate splits a candidate
 * line into fields, tests each against its grammar and returns the line without "a=". Both stop at
 * the first bad item and return an error, never a partial result.
 */
#include "shell/media/ice_input.h"

#include <cstdint>
#include <string_view>

namespace vorpin::media {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The digit limit keeps the sum from overflowing; the callers pass at most 10, far below what 64
// bits hold. Signs and spaces are refused, leading zeros are not.
std::optional<uint64_t> number(std::string_view s, size_t max_digits) {
  if (s.empty() || s.size() > max_digits) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + uint64_t(c - '0');
  }
  return v;
}

// Five digits still allow 70000, hence the range test. Zero is allowed for candidates but not for
// a server's port.
std::optional<uint16_t> port_of(std::string_view s, bool allow_zero) {
  auto v = number(s, 5);
  if (!v || *v > 65535 || (!allow_zero && *v == 0)) return std::nullopt;
  return uint16_t(*v);
}

// A host name or an IPv4 address; IPv6 only in brackets, where it is allowed.
bool host_ok(std::string_view h, bool brackets_allowed) {
  if (h.empty() || h.size() > 253) return false;
  if (h.front() == '[') {
    // Four characters is the length of "[::]", the shortest bracketed form. The loop checks the
    // characters inside, not their grouping.
    if (!brackets_allowed || h.size() < 4 || h.back() != ']') return false;
    for (char c : h.substr(1, h.size() - 2))
      if (!(is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.')) return false;
    return true;
  }
  if (h.front() == '-' || h.front() == '.') return false;
  for (char c : h)
    if (!(is_alpha(c) || is_digit(c) || c == '-' || c == '.')) return false;
  return true;
}

// A candidate's address: IPv4, bare IPv6, or a name (mDNS names end in ".local").
bool address_ok(std::string_view a) {
  // Colons need no brackets here, because in a candidate the port is a field of its own.
  if (a.empty() || a.size() > 253 || a.front() == '-' || a.front() == '.') return false;
  for (char c : a)
    if (!(is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == ':')) return false;
  return true;
}

// Keeps the unreserved URI characters and encodes every other byte, so a user name cannot end its
// part of the URI early: "a:b@c" becomes "a%3Ab%40c".
std::string percent_encode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (is_alpha(char(c)) || is_digit(char(c)) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Refuses control characters only. Bytes from 0x80 up pass, so UTF-8 credentials are allowed and
// get percent-encoded later.
bool printable_text(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

struct ParsedUrl {
  std::string scheme;  // stun, stuns, turn, turns
  std::string host;
  uint16_t port = 0;
  std::string transport;  // empty, "udp" or "tcp"
};

// Takes the URL apart from the outside in: scheme, query, port, host.
// "turns:host:443?transport=tcp" gives turns, host, 443 and tcp; without ":443" the port would be
// 5349.
Result<ParsedUrl> parse_url(std::string_view url) {
  const Error bad = fail("This ICE server address isn't valid.");
  if (url.empty() || url.size() > kMaxIceUrlBytes) return bad;
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return bad;
  ParsedUrl out;
  out.scheme = std::string(url.substr(0, colon));
  if (out.scheme != "stun" && out.scheme != "stuns" && out.scheme != "turn" && out.scheme != "turns") return bad;
  std::string_view rest = url.substr(colon + 1);
  if (rest.starts_with("//")) return bad;  // the ICE URI forms have no authority part
  std::string_view query;
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
    // Only the TURN schemes may carry a query, and it must be exactly one of the two transports.
    if (out.scheme == "stun" || out.scheme == "stuns") return bad;
    if (query == "transport=udp") out.transport = "udp";
    else if (query == "transport=tcp") out.transport = "tcp";
    else return bad;
  }
  std::string_view host = rest, port;
  if (!rest.empty() && rest.front() == '[') {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return bad;
    // The brackets stay part of the host, so that the port can be appended to it again without
    // ambiguity.
    host = rest.substr(0, close + 1);
    std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return bad;
      port = after.substr(1);
      if (port.empty()) return bad;
    }
  } else if (auto c = rest.rfind(':'); c != std::string_view::npos) {
    host = rest.substr(0, c);
    port = rest.substr(c + 1);
    if (port.empty()) return bad;
  }
  if (!host_ok(host, true)) return bad;
  out.host = std::string(host);
  // Of the four schemes only stuns and turns end in "s"; they get the TLS default port.
  bool secure = out.scheme.back() == 's';
  if (port.empty()) {
    out.port = secure ? 5349 : 3478;
  } else {
    auto p = port_of(port, false);
    if (!p) return bad;
    out.port = *p;
  }
  return out;
}

}  // namespace

Result<IceSetup> ice_setup(const std::vector<IceServer>& servers) {
  if (servers.size() > kMaxIceServers) return fail("There are too many ICE servers.");
  IceSetup setup;
  for (const auto& server : servers) {
    if (server.urls.empty() || server.urls.size() > kMaxIceUrls) return fail("This ICE server address isn't valid.");
    if (server.username.size() > kMaxIceCredentialBytes || server.credential.size() > kMaxIceCredentialBytes ||
        !printable_text(server.username) || !printable_text(server.credential))
      return fail("This ICE server's credentials aren't valid.");
    for (const auto& url : server.urls) {
      // Each URL is parsed, even one whose result is not used, so a malformed entry fails the
      // whole setup.
      auto parsed = parse_url(url);
      if (!parsed) return Error{parsed.error()};
      const auto& u = *parsed;
      std::string hostport = u.host + ":" + std::to_string(u.port);
      if (u.scheme == "stun") {
        // webrtcbin keeps a single STUN server: the first one wins.
        if (!setup.stun) setup.stun = "stun://" + hostport;
      } else if (u.scheme == "turn" || u.scheme == "turns") {
        // Credentials are required for TURN only; a STUN entry may leave them empty.
        if (server.username.empty() || server.credential.empty())
          return fail("This ICE server's credentials aren't valid.");
        std::string uri = u.scheme + "://" + percent_encode(server.username) + ":" + percent_encode(server.credential) +
                          "@" + hostport;
        if (!u.transport.empty()) uri += "?transport=" + u.transport;
        setup.turn.push_back(std::move(uri));
      }
      // STUN over TLS has no counterpart in libnice; such an entry is left out.
    }
  }
  return setup;
}

Result<std::string> check_candidate(const std::string& line_in) {
  const Error bad = fail("This ICE candidate isn't valid.");
  if (line_in.size() > kMaxCandidateBytes) return bad;
  std::string_view line = line_in;
  if (line.starts_with("a=")) line.remove_prefix(2);
  // An empty line, or "a=" alone, is valid and comes back as an empty string.
  if (line.empty()) return std::string();
  // With tabs and other control characters refused, the space is the only separator left for the
  // split below.
  for (unsigned char c : line)
    if (c < 0x20 || c >= 0x7f) return bad;
  if (!line.starts_with("candidate:")) return bad;
  std::vector<std::string_view> f;
  std::string_view rest = line.substr(10);
  while (!rest.empty()) {
    auto sp = rest.find(' ');
    std::string_view tok = rest.substr(0, sp);
    if (tok.empty()) return bad;  // doubled or trailing spaces
    f.push_back(tok);
    if (f.size() > 64) return bad;
    if (sp == std::string_view::npos) break;
    // The loop would end quietly after a trailing space, so an empty rest is refused here.
    rest = rest.substr(sp + 1);
    if (rest.empty()) return bad;
  }
  // Eight fixed fields, then name and value pairs. A line ending in "typ host" has 8; adding
  // "raddr" and "rport" with their values makes 12. An odd remainder would let the pair loop read
  // past the end.
  if (f.size() < 8 || (f.size() - 8) % 2 != 0) return bad;
  // foundation: 1 to 32 ice-chars
  if (f[0].size() > 32) return bad;
  for (char c : f[0])
    if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '/')) return bad;
  auto component = number(f[1], 3);
  if (!component || *component < 1 || *component > 256) return bad;
  std::string transport;
  // Lower-cased for the comparison only; the returned line keeps the sender's spelling.
  for (char c : f[2]) transport += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (transport != "udp" && transport != "tcp") return bad;
  auto priority = number(f[3], 10);
  // Ten digits can exceed 32 bits, so the value is checked as well: 4294967295 passes, 4294967296
  // does not.
  if (!priority || *priority > 0xffffffffull) return bad;
  if (!address_ok(f[4]) || !port_of(f[5], true)) return bad;
  if (f[6] != "typ") return bad;
  if (f[7] != "host" && f[7] != "srflx" && f[7] != "prflx" && f[7] != "relay") return bad;
  for (size_t i = 8; i < f.size(); i += 2) {
    std::string_view name = f[i], value = f[i + 1];
    if (name == "raddr") {
      if (!address_ok(value)) return bad;
    } else if (name == "rport") {
      if (!port_of(value, true)) return bad;
    } else if (name == "tcptype") {
      if (value != "active" && value != "passive" && value != "so") return bad;
    } else {
      // An unknown extension is kept as long as its name is well formed; its value is held only to
      // the line's printable ASCII.
      for (char c : name)
        if (!(is_alpha(c) || is_digit(c) || c == '-' || c == '_')) return bad;
    }
  }
  return std::string(line);
}

}  // namespace vorpin::media
