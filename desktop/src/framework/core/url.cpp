/*
 * Parses URL text into a Url, resolves it against an optional base, and writes it back as a
 * string. parse_url cleans the input and hands it to a Parser, whose run loop feeds one byte at a
 * time, and then the end marker, to step. step moves between states, collecting text in buffer_
 * and committing it to url_ or path_ when a delimiter arrives. Segments stay in path_ until the
 * end so that dot segments can remove earlier ones, while an opaque path goes straight into
 * url_.path. A false from step discards the whole result.
 */
#include "framework/core/url.h"

#include <string>
#include <utility>
#include <vector>

#include "framework/core/url_host.h"

namespace vorpin {
namespace {

// Lies outside the 0 to 255 range of a byte, so a NUL in the input is not taken for the end.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
// Folds ASCII letters only, whatever the locale; other bytes pass through.
char lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c); }

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Percent-encode sets, each a superset of the one before it.
enum class Set { kC0, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

// Path builds on Query, and Userinfo on Path. Fragment stands apart: it encodes '`', which Query
// leaves alone. '%' is in none of the sets, so escapes already in the input are not encoded twice.
bool in_set(unsigned char c, Set set) {
  if (c < 0x20 || c > 0x7e) return true;
  switch (set) {
    case Set::kC0:
      return false;
    case Set::kFragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case Set::kQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case Set::kSpecialQuery:
      return in_set(c, Set::kQuery) || c == '\'';
    case Set::kPath:
      return in_set(c, Set::kQuery) || c == '?' || c == '`' || c == '{' || c == '}';
    case Set::kUserinfo:
      return in_set(c, Set::kPath) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return false;
}

// Works on single bytes, so the two-byte UTF-8 character C3 A9 becomes "%C3%A9".
void encode_into(std::string& out, int ch, Set set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto c = static_cast<unsigned char>(ch);
  if (in_set(c, set)) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xf];
  } else {
    out += static_cast<char>(c);
  }
}

// `lower_b` must already be lower case; only `a` is folded.
bool ieq(std::string_view a, std::string_view lower_b) {
  if (a.size() != lower_b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower_b[i]) return false;
  return true;
}

// Escaped dots count as dots, so "%2E%2e" climbs a level just as ".." does.
bool single_dot(std::string_view s) { return s == "." || ieq(s, "%2e"); }
bool double_dot(std::string_view s) {
  return s == ".." || ieq(s, ".%2e") || ieq(s, "%2e.") || ieq(s, "%2e%2e");
}

// '|' is accepted in place of ':' on input; the path state rewrites it to ':'.
bool drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool normalized_drive_letter(std::string_view s) { return drive_letter(s) && s[1] == ':'; }
// The pair counts only at the end of the text or before a delimiter: "C|/x" qualifies, "C|x" does
// not.
bool starts_with_drive_letter(std::string_view s) {
  if (s.size() < 2 || !drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// A URL with a host is not opaque, even when its path is empty.
bool has_opaque_path(const Url& u) { return !u.host && (u.path.empty() || u.path[0] != '/'); }

// Expects a path that is empty or begins with '/'. "/a/" gives "a" and "", so the trailing slash
// survives when run joins the segments again.
std::vector<std::string> path_segments(const std::string& path) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < path.size()) {
    size_t next = path.find('/', i + 1);
    if (next == std::string::npos) next = path.size();
    out.push_back(path.substr(i + 1, next - i - 1));
    i = next;
  }
  return out;
}

enum class State {
  kSchemeStart, kScheme, kNoScheme, kSpecialRelativeOrAuthority, kPathOrAuthority, kRelative,
  kRelativeSlash, kSpecialAuthoritySlashes, kSpecialAuthorityIgnoreSlashes, kAuthority, kHost,
  kPort, kFile, kFileSlash, kFileHost, kPathStart, kPath, kOpaquePath, kQuery, kFragment,
};

// Holds the state of a single parse. run is good for one call, since it resets only p_. The base
// is kept by pointer and must stay alive until run returns.
class Parser {
 public:
  Parser(std::string input, const Url* base) : in_(std::move(input)), base_(base) {}
  std::optional<Url> run();

 private:
  int at(size_t i) const { return i < in_.size() ? static_cast<unsigned char>(in_[i]) : kEof; }
  std::string_view rest(size_t i) const { return i < in_.size() ? std::string_view(in_).substr(i) : ""; }
  bool special() const { return is_special_scheme(url_.scheme); }
  void shorten_path() {
    // A lone drive letter in a file URL stays, so ".." cannot climb above "C:".
    if (url_.scheme == "file" && path_.size() == 1 && normalized_drive_letter(path_[0])) return;
    if (!path_.empty()) path_.pop_back();
  }
  void copy_base_path() { path_ = path_segments(base_->path); }
  void copy_base_authority() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }
  bool step(int c);

  std::string in_;
  const Url* base_;
  Url url_;
  // Segments already encoded and without their slashes; stays empty when opaque_ is set.
  std::vector<std::string> path_;
  bool opaque_ = false;
  State state_ = State::kSchemeStart;
  std::string buffer_;
  bool at_sign_seen_ = false, inside_brackets_ = false, password_seen_ = false;
  size_t p_ = 0;
};

std::optional<Url> Parser::run() {
  for (p_ = 0;; ++p_) {
    // The end is passed to step too, since several states commit their buffer only then. The exit
    // test follows the call because a state may have moved p_ back to have the end read again.
    if (!step(at(p_))) return std::nullopt;
    if (p_ == in_.size()) break;
  }
  if (!opaque_) {
    url_.path.clear();
    // No segments give an empty path; one empty segment gives "/".
    for (const auto& segment : path_) url_.path += "/" + segment;
  }
  return url_;
}

// One character (or the end) in the current state; false means failure.
// "--p_" re-reads the character in the next state, as the algorithm's pointer does.
bool Parser::step(int c) {
  switch (state_) {
    case State::kSchemeStart:
      if (is_alpha(c)) {
        buffer_ += lower(c);
        state_ = State::kScheme;
      } else {
        state_ = State::kNoScheme;
        // At the first byte this wraps around, which is well defined for size_t, and the loop's
        // ++p_ brings it back to 0.
        --p_;
      }
      return true;

    case State::kScheme:
      if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
        buffer_ += lower(c);
      } else if (c == ':') {
        url_.scheme = buffer_;
        buffer_.clear();
        if (url_.scheme == "file") {
          state_ = State::kFile;
        } else if (special() && base_ && base_->scheme == url_.scheme) {
          // With the same special scheme as the base, "https:a" is a relative reference; only "//"
          // starts a new authority.
          state_ = State::kSpecialRelativeOrAuthority;
        } else if (special()) {
          state_ = State::kSpecialAuthoritySlashes;
        } else if (at(p_ + 1) == '/') {
          state_ = State::kPathOrAuthority;
          ++p_;
        } else {
          // With no slash after the colon, as in "mailto:a", the rest is one string that is not
          // split into segments.
          opaque_ = true;
          state_ = State::kOpaquePath;
        }
      } else {
        buffer_.clear();
        state_ = State::kNoScheme;
        p_ = static_cast<size_t>(-1);  // start over from the first character
      }
      return true;

    case State::kNoScheme:
      // An opaque base has no segments to resolve against, so only a fragment can be applied to
      // it.
      if (!base_ || (has_opaque_path(*base_) && c != '#')) return false;
      if (has_opaque_path(*base_)) {
        url_.scheme = base_->scheme;
        url_.path = base_->path;
        opaque_ = true;
        url_.query = base_->query;
        url_.fragment = "";
        state_ = State::kFragment;
      } else {
        state_ = base_->scheme == "file" ? State::kFile : State::kRelative;
        --p_;
      }
      return true;

    case State::kSpecialRelativeOrAuthority:
      if (c == '/' && at(p_ + 1) == '/') {
        state_ = State::kSpecialAuthorityIgnoreSlashes;
        ++p_;
      } else {
        state_ = State::kRelative;
        --p_;
      }
      return true;

    case State::kPathOrAuthority:
      if (c == '/') {
        state_ = State::kAuthority;
      } else {
        state_ = State::kPath;
        --p_;
      }
      return true;

    case State::kRelative:
      url_.scheme = base_->scheme;
      if (c == '/' || (special() && c == '\\')) {
        state_ = State::kRelativeSlash;
      } else {
        // Starts as a copy of the base and drops what the reference replaces: "?q" keeps the path,
        // "#f" keeps the query too, and an empty reference keeps everything but the fragment.
        copy_base_authority();
        copy_base_path();
        url_.query = base_->query;
        if (c == '?') {
          url_.query = "";
          state_ = State::kQuery;
        } else if (c == '#') {
          url_.fragment = "";
          state_ = State::kFragment;
        } else if (c != kEof) {
          url_.query.reset();
          // The base's last segment gives way: "c" against "/a/b" gives "/a/c".
          shorten_path();
          state_ = State::kPath;
          --p_;
        }
      }
      return true;

    case State::kRelativeSlash:
      if (special() && (c == '/' || c == '\\')) {
        state_ = State::kSpecialAuthorityIgnoreSlashes;
      } else if (c == '/') {
        state_ = State::kAuthority;
      } else {
        // A single leading slash keeps the base's host but none of its path or query.
        copy_base_authority();
        state_ = State::kPath;
        --p_;
      }
      return true;

    case State::kSpecialAuthoritySlashes:
      state_ = State::kSpecialAuthorityIgnoreSlashes;
      if (c == '/' && at(p_ + 1) == '/')
        ++p_;
      else
        --p_;
      return true;

    case State::kSpecialAuthorityIgnoreSlashes:
      // Skips any number of slashes and backslashes, so a special URL reaches its host even with
      // none or three of them after the colon.
      if (c != '/' && c != '\\') {
        state_ = State::kAuthority;
        --p_;
      }
      return true;

    case State::kAuthority:
      if (c == '@') {
        // Only the last '@' ends the user info; earlier ones become part of it.
        if (at_sign_seen_) buffer_ = "%40" + buffer_;
        at_sign_seen_ = true;
        for (char ch : buffer_) {
          // Only the first ':' splits name from password; later ones are encoded as "%3A".
          if (ch == ':' && !password_seen_) {
            password_seen_ = true;
            continue;
          }
          encode_into(password_seen_ ? url_.password : url_.username, ch, Set::kUserinfo);
        }
        buffer_.clear();
      } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
        if (at_sign_seen_ && buffer_.empty()) return false;
        // Goes back to read the buffered text as a host: with 7 bytes buffered p_ drops by 8, and
        // the loop's ++p_ lands on the first of them.
        p_ -= buffer_.size() + 1;
        buffer_.clear();
        state_ = State::kHost;
      } else {
        buffer_ += static_cast<char>(c);
      }
      return true;

    case State::kHost:
      // Colons inside brackets belong to an IPv6 address and do not start a port.
      if (c == ':' && !inside_brackets_) {
        if (buffer_.empty()) return false;
        url_.host = parse_url_host(buffer_, special());
        if (!url_.host) return false;
        buffer_.clear();
        state_ = State::kPort;
      } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
        --p_;
        if (special() && buffer_.empty()) return false;
        url_.host = parse_url_host(buffer_, special());
        if (!url_.host) return false;
        buffer_.clear();
        state_ = State::kPathStart;
      } else {
        if (c == '[') inside_brackets_ = true;
        if (c == ']') inside_brackets_ = false;
        buffer_ += static_cast<char>(c);
      }
      return true;

    case State::kPort:
      if (is_digit(c)) {
        buffer_ += static_cast<char>(c);
      } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
        if (!buffer_.empty()) {
          uint32_t port = 0;
          for (char d : buffer_) {
            port = port * 10 + static_cast<uint32_t>(d - '0');
            // Tested at each digit, so a long run of digits fails before the sum can overflow.
            if (port > 65535) return false;
          }
          if (default_port(url_.scheme) == port)
            url_.port.reset();
          else
            url_.port = static_cast<uint16_t>(port);
          buffer_.clear();
        }
        state_ = State::kPathStart;
        --p_;
      } else {
        return false;
      }
      return true;

    case State::kFile:
      url_.scheme = "file";
      // Empty but present, which is what makes href write the "//" of a file URL.
      url_.host = "";
      if (c == '/' || c == '\\') {
        state_ = State::kFileSlash;
      } else if (base_ && base_->scheme == "file") {
        url_.host = base_->host;
        copy_base_path();
        url_.query = base_->query;
        if (c == '?') {
          url_.query = "";
          state_ = State::kQuery;
        } else if (c == '#') {
          url_.fragment = "";
          state_ = State::kFragment;
        } else if (c != kEof) {
          url_.query.reset();
          // A drive letter in the reference replaces the whole base path; otherwise only the last
          // segment goes.
          if (!starts_with_drive_letter(rest(p_)))
            shorten_path();
          else
            path_.clear();
          state_ = State::kPath;
          --p_;
        }
      } else {
        state_ = State::kPath;
        --p_;
      }
      return true;

    case State::kFileSlash:
      if (c == '/' || c == '\\') {
        state_ = State::kFileHost;
      } else {
        if (base_ && base_->scheme == "file") {
          url_.host = base_->host;
          auto base_path = path_segments(base_->path);
          // The base's drive carries over: "/x" against a base path of "/C:/a" gives "/C:/x".
          if (!starts_with_drive_letter(rest(p_)) && !base_path.empty() &&
              normalized_drive_letter(base_path[0]))
            path_.push_back(base_path[0]);
        }
        state_ = State::kPath;
        --p_;
      }
      return true;

    case State::kFileHost:
      if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
        --p_;
        if (drive_letter(buffer_)) {
          // "file://C:/x" is a path; the buffer carries the drive letter into it.
          state_ = State::kPath;
        } else if (buffer_.empty()) {
          url_.host = "";
          state_ = State::kPathStart;
        } else {
          url_.host = parse_url_host(buffer_, true);
          if (!url_.host) return false;
          // Stored as an empty host, so a file URL reads the same with or without it.
          if (*url_.host == "localhost") url_.host = "";
          buffer_.clear();
          state_ = State::kPathStart;
        }
      } else {
        buffer_ += static_cast<char>(c);
      }
      return true;

    case State::kPathStart:
      if (special()) {
        state_ = State::kPath;
        if (c != '/' && c != '\\') --p_;
      } else if (c == '?') {
        url_.query = "";
        state_ = State::kQuery;
      } else if (c == '#') {
        url_.fragment = "";
        state_ = State::kFragment;
      } else if (c != kEof) {
        state_ = State::kPath;
        if (c != '/') --p_;
      }
      return true;

    case State::kPath:
      if (c == kEof || c == '/' || (special() && c == '\\') || c == '?' || c == '#') {
        bool slash = c == '/' || (special() && c == '\\');
        if (double_dot(buffer_)) {
          shorten_path();
          // Keeps the trailing slash: "/a/b/.." becomes "/a/", not "/a".
          if (!slash) path_.emplace_back();
        } else if (single_dot(buffer_)) {
          if (!slash) path_.emplace_back();
        } else {
          // Only a first segment can be a drive. Rewriting "C|" as "C:" lets shorten_path
          // recognise it later.
          if (url_.scheme == "file" && path_.empty() && drive_letter(buffer_)) buffer_[1] = ':';
          path_.push_back(buffer_);
        }
        buffer_.clear();
        if (c == '?') {
          url_.query = "";
          state_ = State::kQuery;
        } else if (c == '#') {
          url_.fragment = "";
          state_ = State::kFragment;
        }
      } else {
        encode_into(buffer_, c, Set::kPath);
      }
      return true;

    case State::kOpaquePath:
      if (c == '?') {
        url_.query = "";
        state_ = State::kQuery;
      } else if (c == '#') {
        url_.fragment = "";
        state_ = State::kFragment;
      } else if (c != kEof) {
        // This set leaves spaces, quotes and other printable ASCII as they are.
        encode_into(url_.path, c, Set::kC0);
      }
      return true;

    case State::kQuery:
      if (c == '#' || c == kEof) {
        // Special schemes also encode the apostrophe: "?it's" becomes "it%27s" for http but stays
        // as it is for "x:".
        Set set = special() ? Set::kSpecialQuery : Set::kQuery;
        for (char ch : buffer_) encode_into(*url_.query, static_cast<unsigned char>(ch), set);
        buffer_.clear();
        if (c == '#') {
          url_.fragment = "";
          state_ = State::kFragment;
        }
      } else {
        buffer_ += static_cast<char>(c);
      }
      return true;

    case State::kFragment:
      // Only the end of the input ends a fragment, so later '?' and '#' are part of it.
      if (c != kEof) encode_into(*url_.fragment, c, Set::kFragment);
      return true;
  }
  return false;
}

}  // namespace

bool Url::special() const { return is_special_scheme(scheme); }

bool Url::has_credentials() const { return !username.empty() || !password.empty(); }

// Gives an empty string when there is no host or port. Parsed URLs carry no default port, so none
// shows up here.
std::string Url::host_port() const {
  std::string out = host.value_or("");
  if (port) out += ":" + std::to_string(*port);
  return out;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (has_credentials()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += host_port();
  } else if (path.size() >= 2 && path[0] == '/' && path[1] == '/') {
    // Without "/." the first empty segment would read back as a host.
    out += "/.";
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    auto inner = parse_url(path);
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  if (special() && scheme != "file") return scheme + "://" + host_port();
  return "null";
}

std::optional<Url> parse_url(std::string_view input, const Url* base) {
  // Controls and spaces go at both ends, tabs and line breaks everywhere, before the parser
  // starts. A scheme broken by a newline therefore still reads as one word.
  size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string cleaned;
  cleaned.reserve(end - begin);
  for (size_t i = begin; i < end; ++i)
    if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r') cleaned += input[i];
  return Parser(std::move(cleaned), base).run();
}

}  // namespace vorpin
