#include "shell/media/ice_input.h"

#include <gtest/gtest.h>

namespace vorpin::media {
namespace {

TEST(IceInput, CandidatesAreCheckedFieldByField) {
  struct Case {
    std::string line;
    bool ok;
  };
  const Case cases[] = {
      {"candidate:1 1 UDP 2122252543 192.168.1.5 54321 typ host", true},
      {"a=candidate:1 1 udp 2122252543 127.0.0.1 9 typ host", true},
      {"candidate:842163049 1 udp 1677729535 203.0.113.7 61000 typ srflx raddr 10.0.0.2 rport 61000 generation 0 "
       "ufrag Ab+/ network-cost 999",
       true},
      {"candidate:2 1 TCP 1518280447 ::1 9 typ host tcptype active", true},
      {"candidate:3 2 udp 2122262783 fe80::1 50000 typ host", true},
      {"candidate:4 1 udp 2122252543 4b1c1f57-1c2e-4a1a-9d3b-1b8b1f3a6c9e.local 52000 typ host", true},
      {"candidate:5 1 udp 41885439 198.51.100.9 3478 typ relay raddr 0.0.0.0 rport 0", true},
      {"", true},  // the end of candidates
      {"1 1 udp 2122252543 127.0.0.1 9 typ host", false},
      {"candidate:1 1 udp 2122252543 127.0.0.1 9 host", false},
      {"candidate:1 1 udp 2122252543 127.0.0.1 9 typ peer", false},
      {"candidate:1 1 udp 4294967296 127.0.0.1 9 typ host", false},
      {"candidate:1 1 udp 1 127.0.0.1 70000 typ host", false},
      {"candidate:1 0 udp 1 127.0.0.1 9 typ host", false},
      {"candidate:1 1 sctp 1 127.0.0.1 9 typ host", false},
      {"candidate:1 1 udp 1 127.0.0.1 9 typ host\r\na=candidate:2 1 udp 1 10.0.0.1 9 typ host", false},
      {"candidate:1  1 udp 1 127.0.0.1 9 typ host", false},
      {"candidate:1 1 udp 1 127.0.0.1 9 typ host ", false},
      {"candidate:1 1 udp 1 127.0.0.1 9 typ host generation", false},
      {"candidate:1 1 udp 1 127.0.0.1 9 typ host tcptype both", false},
      {"candidate:1 1 udp 1 127.0.0.1 9 typ host raddr !x rport 1", false},
      {"candidate:1 1 udp 1 h\xc3\xa9st 9 typ host", false},
      {"candidate:1 1 udp 1 [::1] 9 typ host", false},
      {"candidate:" + std::string(33, 'f') + " 1 udp 1 127.0.0.1 9 typ host", false},
      {"candidate:1 1 udp 1 127.0.0.1 9 typ host x " + std::string(kMaxCandidateBytes, 'y'), false},
  };
  for (const auto& c : cases) {
    auto r = check_candidate(c.line);
    EXPECT_EQ(r.ok(), c.ok) << c.line;
    if (r.ok() && !c.line.empty()) {
      EXPECT_TRUE(r->starts_with("candidate:")) << *r;
    }
    if (!r.ok()) {
      EXPECT_EQ(r.error(), "This ICE candidate isn't valid.");
    }
  }
}

TEST(IceInput, ServerListsBecomeWebrtcbinUris) {
  auto r = ice_setup({
      {{"stun:stun.example.test:19302", "stun:second.example.test"}, "", ""},
      {{"turn:turn.example.test?transport=tcp", "turns:[2001:db8::1]:443"}, "u@s:er", "p/a ss"},
      {{"stuns:secure.example.test"}, "", ""},
  });
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->stun, "stun://stun.example.test:19302");
  ASSERT_EQ(r->turn.size(), 2u);
  EXPECT_EQ(r->turn[0], "turn://u%40s%3Aer:p%2Fa%20ss@turn.example.test:3478?transport=tcp");
  EXPECT_EQ(r->turn[1], "turns://u%40s%3Aer:p%2Fa%20ss@[2001:db8::1]:443");

  const std::vector<IceServer> refused[] = {
      {{{"http://stun.example.test"}, "", ""}},
      {{{"stun://stun.example.test:3478"}, "", ""}},
      {{{"turn:turn.example.test"}, "", ""}},  // TURN without credentials
      {{{"stun:stun.example.test:0"}, "", ""}},
      {{{"stun:stun.example.test:99999"}, "", ""}},
      {{{"stun:stun example.test"}, "", ""}},
      {{{"stun:stun.example.test?transport=udp"}, "", ""}},
      {{{"turn:turn.example.test?transport=sctp"}, "u", "p"}},
      {{{"turn:turn.example.test"}, "u\n", "p"}},
      {{{}, "", ""}},
      {{{"stun:" + std::string(kMaxIceUrlBytes, 'a')}, "", ""}},
      std::vector<IceServer>(kMaxIceServers + 1, IceServer{{"stun:a.test"}, "", ""}),
  };
  for (const auto& servers : refused) EXPECT_FALSE(ice_setup(servers).ok()) << servers.front().urls.size();
  EXPECT_TRUE(ice_setup({}).ok());
}

}  // namespace
}  // namespace vorpin::media
