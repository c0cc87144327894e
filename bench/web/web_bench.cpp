// The product's embedded web files: how big the table is, and what serving its
// largest script and the entry page costs. Prints figures only.
// usage: vorpin_bench_web [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/assets.h"
#include "framework/core/content_policy.h"
#include "framework/core/embedded.h"

using namespace vorpin;

namespace {

// The result of one timed path; the size is that of the body served, taken from the last run.
struct Timing {
  double median_ms;
  double p95_ms;
  size_t bytes;
};

// Nearest-rank percentile of sorted samples.
double percentile(const std::vector<double>& sorted, double p) {
  // Expects sorted input and does not check it. The fraction rounds the rank up: 200 samples at 95
  // give rank 190, index 189.
  size_t rank = static_cast<size_t>(p / 100.0 * static_cast<double>(sorted.size()) + 0.999999);
  return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

// Serves one path again and again and times each call alone. A failure ends the whole program,
// since figures from part of the runs would mislead.
Timing time_serve(const Assets& assets, std::string_view path, int runs) {
  std::vector<double> ms;
  size_t bytes = 0;
  for (int i = 0; i < runs; ++i) {
    // Only the call lies between the two clock readings; checking the result, storing the sample
    // and freeing the response fall outside.
    auto t0 = std::chrono::steady_clock::now();
    auto r = assets.serve(path);
    auto t1 = std::chrono::steady_clock::now();
    if (!r) {
      std::fprintf(stderr, "serving %.*s failed: %s\n", int(path.size()), path.data(), r.error().c_str());
      std::exit(1);
    }
    bytes = r->body.size();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  // An even count has no middle sample, so the two around it are averaged: with 200 runs, indexes
  // 99 and 100.
  double median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
  return {median, percentile(ms, 95), bytes};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 200;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--runs N]\n", argv[0]);
      return 2;
    }
  }
  // atoi gives 0 for text that is no number, which this refuses too. The lower bound also
  // guarantees the median and percentile at least one sample.
  if (runs < 1 || runs > 100000) {
    std::fprintf(stderr, "--runs takes a whole number from 1 to 100000\n");
    return 2;
  }

  const EmbeddedFiles& files = embedded_files();
  const Assets assets(files, ContentPolicy(fixed_policy_text({VORPIN_GOOGLE_API_HOST, VORPIN_GOOGLE_STATIC_HOST})));

  size_t compressed = 0, raw = 0, largest_raw = 0;
  std::string largest;
  for (const EmbeddedFile& f : files.files) {
    compressed += f.brotli.size();
    // Looking up every entry gives its raw size and also proves that it unpacks; the first that
    // does not stops the benchmark.
    auto bytes = assets.lookup(f.path);
    if (!bytes) {
      std::fprintf(stderr, "%.*s does not unpack\n", int(f.path.size()), f.path.data());
      return 1;
    }
    raw += bytes->size();
    // The strict comparison keeps the first of two scripts of equal size.
    if (f.path.starts_with("/assets/") && f.path.ends_with(".js") && bytes->size() > largest_raw) {
      largest_raw = bytes->size();
      largest = f.path;
    }
  }

  std::printf("embedded web files\n");
  std::printf("  entries              %zu\n", files.files.size());
  std::printf("  script hashes        %zu\n", files.script_hashes.size());
  std::printf("  compressed bytes     %zu\n", compressed);
  std::printf("  raw bytes            %zu\n", raw);
  // An empty table has no raw bytes, and the ratio is then shown as 0 instead of dividing by zero.
  std::printf("  compressed / raw     %.3f\n", raw ? double(compressed) / double(raw) : 0.0);

  std::printf("serve (%d runs)        median ms  p95 ms  bytes\n", runs);
  auto row = [](const std::string& name, const Timing& t) {
    std::printf("  %-40s %8.3f %7.3f  %zu\n", name.c_str(), t.median_ms, t.p95_ms, t.bytes);
  };
  if (largest.empty())
    std::printf("  (no /assets/*.js in the table)\n");
  else
    row(largest, time_serve(assets, largest, runs));
  row("/index.html (with its policy)", time_serve(assets, "/index.html", runs));
  return 0;
}
