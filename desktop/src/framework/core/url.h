#pragma once
// URLs parsed and serialised the way browsers do (the WHATWG URL algorithm),
// so the shell judges navigation targets exactly as the web view will.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorpin {

struct Url {
  std::string scheme;                  // lower case, without ':'
  std::string username, password;      // percent-encoded as serialised
  std::optional<std::string> host;     // serialised: "example.com", "1.2.3.4", "[::1]", "xn--..."
  std::optional<uint16_t> port;        // absent when it is the scheme's default
  std::string path;                    // "/a%20b", or the opaque path of mailto: and the like
  std::optional<std::string> query;    // without '?'
  std::optional<std::string> fragment; // without '#'

  bool special() const;  // http, https, ws, wss, ftp, file
  std::string href() const;
  std::string origin() const;  // "null" for opaque origins (file:, non-special schemes)
  std::string host_port() const;
  bool has_credentials() const;
};

// nullopt where a browser's URL constructor would throw.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

}  // namespace vorpin
