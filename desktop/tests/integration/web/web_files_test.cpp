// The product's embedded table against the web build it was made from: every
// file unpacks to its exact bytes, nothing else is in the table, and the script
// hashes are those of the script files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "framework/core/assets.h"
#include "framework/core/digest.h"
#include "framework/core/embedded.h"

namespace vorpin {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Table path ("/assets/x.js") -> bytes of every regular file of the build.
std::map<std::string, std::string> built_files() {
  std::map<std::string, std::string> out;
  const fs::path root = VORPIN_WEB_FILES_DIR;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    out["/" + fs::relative(e.path(), root).generic_string()] = read(e.path());
  }
  return out;
}

std::string csp_hash(const std::string& text) {
  return "'sha256-" +
         base64(sha256({reinterpret_cast<const uint8_t*>(text.data()), text.size()})) + "'";
}

TEST(WebFiles, EveryBuiltFileUnpacksToItsBytesAndNothingElseIsEmbedded) {
  const auto built = built_files();
  ASSERT_TRUE(built.contains("/index.html")) << VORPIN_WEB_FILES_DIR;
  const Assets assets(embedded_files(), ContentPolicy(""));

  std::vector<std::string> embedded;
  for (const EmbeddedFile& f : embedded_files().files) embedded.emplace_back(f.path);
  std::vector<std::string> expected;
  for (const auto& [path, bytes] : built) expected.push_back(path);
  std::sort(embedded.begin(), embedded.end());
  EXPECT_EQ(embedded, expected);

  for (const auto& [path, bytes] : built) {
    auto unpacked = assets.lookup(path);
    ASSERT_TRUE(unpacked.has_value()) << path;
    // Sizes first, so a mismatch of a large file does not print megabytes.
    ASSERT_EQ(unpacked->size(), bytes.size()) << path;
    EXPECT_TRUE(*unpacked == bytes) << path << " differs from the built file";
  }
}

TEST(WebFiles, ScriptHashesAreThoseOfTheBuiltScriptFiles) {
  std::vector<std::string> expected;
  for (const auto& [path, bytes] : built_files())
    if (path.ends_with(".js") || path.ends_with(".mjs")) expected.push_back(csp_hash(bytes));
  std::sort(expected.begin(), expected.end());
  const auto& table = embedded_files().script_hashes;
  EXPECT_EQ(std::vector<std::string>(table.begin(), table.end()), expected);
}

}  // namespace
}  // namespace vorpin
