#include "framework/core/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace vorpin {
namespace {

TEST(RandomBytes, FillsBuffersLargerThanOneKernelCallReturns) {
  // getrandom(2) hands out at most 32 MiB - 1 per call, so this needs the loop.
  std::vector<uint8_t> buf(40u << 20, 0);
  random_bytes(buf.data(), buf.size());
  auto tail_start = buf.end() - 4096;
  EXPECT_GT(std::count_if(tail_start, buf.end(), [](uint8_t b) { return b != 0; }), 3900);
  std::vector<size_t> histogram(256);
  for (uint8_t b : buf) ++histogram[b];
  auto [lo, hi] = std::minmax_element(histogram.begin(), histogram.end());
  double expected = static_cast<double>(buf.size()) / 256;
  EXPECT_GT(static_cast<double>(*lo), expected * 0.98);
  EXPECT_LT(static_cast<double>(*hi), expected * 1.02);
}

TEST(RandomBytes, WritesExactlyTheRequestedRange) {
  std::vector<uint8_t> buf(64, 0xaa);
  random_bytes(buf.data() + 8, 0);
  EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == 0xaa; }));
  random_bytes(buf.data() + 8, 48);
  EXPECT_TRUE(std::all_of(buf.begin(), buf.begin() + 8, [](uint8_t b) { return b == 0xaa; }));
  EXPECT_TRUE(std::all_of(buf.end() - 8, buf.end(), [](uint8_t b) { return b == 0xaa; }));
  EXPECT_FALSE(std::all_of(buf.begin() + 8, buf.end() - 8, [](uint8_t b) { return b == 0xaa; }));
}

TEST(RandomU64, VariesInEveryBit) {
  std::set<uint64_t> seen;
  uint64_t ever_set = 0, ever_clear = 0;
  for (int i = 0; i < 1000; ++i) {
    uint64_t v = random_u64();
    seen.insert(v);
    ever_set |= v;
    ever_clear |= ~v;
  }
  EXPECT_EQ(seen.size(), 1000u);
  EXPECT_EQ(ever_set, ~uint64_t{0});
  EXPECT_EQ(ever_clear, ~uint64_t{0});
}

}  // namespace
}  // namespace vorpin
