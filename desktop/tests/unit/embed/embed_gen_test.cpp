// Checks the generated table against the folder it was made from, and the
// generator's own behaviour on folders made here.
#include <brotli/decode.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/digest.h"
#include "framework/core/embedded.h"

// posix_spawn takes the environment explicitly; this passes the test's own on to the generator.
extern char** environ;

namespace vorpin {
namespace {

namespace fs = std::filesystem;

const fs::path kFixture = VORPIN_EMBED_FIXTURE_DIR;

// A file that cannot be opened reads as an empty string, not as an error. Binary mode keeps the
// bytes as they are on disk.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates missing parent folders first and replaces existing content, so a test can call it again
// to change an input.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Returns the decoded bytes, or a marker text that then fails the caller's comparison. With 5
// bytes expected the buffer holds 6: a 6-byte result comes back too long, and anything larger does
// not fit and gives the marker.
std::string unpack(std::span<const uint8_t> stream, size_t expected_size) {
  std::string out(expected_size + 1, '\0');  // one spare byte shows a longer stream
  // In and out: the buffer's capacity before the call, the number of decoded bytes after it.
  size_t size = out.size();
  if (BrotliDecoderDecompress(stream.size(), stream.data(), &size,
                              reinterpret_cast<uint8_t*>(out.data())) !=
      BROTLI_DECODER_RESULT_SUCCESS)
    return "<not a brotli stream>";
  out.resize(size);
  return out;
}

// Builds a source expression as a content policy writes it, with the single quotes that belong to
// it.
std::string csp_hash(const std::string& text) {
  return "'sha256-" + base64(sha256({reinterpret_cast<const uint8_t*>(text.data()), text.size()})) +
         "'";
}

// Runs the generator without a shell; returns its exit status.
int run_generator(const std::vector<std::string>& args) {
  // argv points into these strings, so the list is complete before the first pointer is taken and
  // lives until the spawn is over.
  std::vector<std::string> all = {VORPIN_EMBED_GEN};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  // The argument array must end with a null pointer.
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Some tests make the generator fail on purpose; its messages would only clutter the test log.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // -1 lies outside the range of exit statuses, so a generator that did not start or was ended by
  // a signal cannot pass for success.
  if (rc != 0) return -1;
  int status = 0;
  // Waiting also means the outputs are finished before a test looks at them.
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A fresh folder for one test, removed with its contents when the object goes out of scope, also
// when an ASSERT leaves the test early.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string,
    // and the real name is read from it afterwards.
    std::string pattern = (fs::temp_directory_path() / "vorpin-embed-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(EmbedGenTest, TableListsEveryFileSortedByPath) {
  std::vector<std::string> paths;
  for (const EmbeddedFile& f : embedded_files().files) paths.emplace_back(f.path);
  EXPECT_EQ(paths,
            (std::vector<std::string>{"/.hidden", "/app.js", "/caf\xC3\xA9.txt", "/empty.txt",
                                      "/image.png", "/index.html", "/nested/deep/module.mjs",
                                      "/nested/page.html", "/style.css", "/with space.txt", "/zz-late.js"}));
}

TEST(EmbedGenTest, EveryEntryUnpacksToItsSourceFile) {
  // Without this, an empty table would pass, since the loop below would check nothing.
  ASSERT_FALSE(embedded_files().files.empty());
  for (const EmbeddedFile& f : embedded_files().files) {
    // The leading slash has to go: joining a path with an absolute one drops the left side, so
    // "/app.js" would be looked up at the file system root.
    std::string source = read(kFixture / std::string(f.path.substr(1)));
    EXPECT_EQ(unpack(f.brotli, source.size()), source) << f.path;
  }
}

TEST(EmbedGenTest, ScriptFileHashesMatchTheSources) {
  std::vector<std::string> hashes(embedded_files().script_hashes.begin(),
                                  embedded_files().script_hashes.end());
  // In the order of their text: zz-late.js comes last by path but first by hash.
  EXPECT_EQ(hashes,
            (std::vector<std::string>{csp_hash(read(kFixture / "zz-late.js")),
                                      csp_hash(read(kFixture / "app.js")),
                                      csp_hash(read(kFixture / "nested/deep/module.mjs"))}));
  // And what another tool computed for the first two files.
  EXPECT_EQ(hashes[1], "'sha256-1nWuLGYc7Kd/x9bgCnPSjaVa90kF3nFoS5vq0qj3HLA='");
  // Fixed values guard against a mistake in sha256 or base64 themselves, which csp_hash uses too
  // and would repeat.
  EXPECT_EQ(hashes[2], "'sha256-wdReb89ScWaUgY8WeGrKLCz6p0OuVdbnXxaPoeuTvA0='");
}

TEST(EmbedGenTest, InlineScriptsAreHashedInPageOrder) {
  // index.html has scripts in a title, a comment and a style, external ones, an
  // upper-case tag with ">" in an attribute, a data-src, and an empty script.
  ASSERT_EQ(embedded_files().page_hashes.size(), 1u);
  // Only one page is listed although the fixture also has nested/page.html.
  const EmbeddedPageHashes& page = embedded_files().page_hashes[0];
  EXPECT_EQ(page.page, "/index.html");
  std::vector<std::string> hashes(page.hashes.begin(), page.hashes.end());
  EXPECT_EQ(hashes, (std::vector<std::string>{
                        csp_hash("window.first = 1;"),
                        csp_hash("import \"./nested/deep/module.mjs\";\n"),
                        csp_hash("  spaced  "),
                        csp_hash(""),
                    }));
  EXPECT_EQ(hashes[0], "'sha256-zNRG+3FNcAc3J2NLImWFqTeU7m72PetsptJqkxWCv0A='");
}

TEST(EmbedGenTest, RerunWithSameInputLeavesOutputsUntouched) {
  TempDir tmp;
  const fs::path in = tmp.path() / "web", out = tmp.path() / "out";
  write(in / "index.html", "<script>a()</script>");
  write(in / "app.js", "b()");
  ASSERT_EQ(run_generator({in.string(), out.string(), "t_files"}), 0);
  const fs::path outputs[] = {out / "t_files.bin", out / "t_files.S", out / "t_files.cpp"};
  // Moving the times back a day makes a rewrite visible even where two quick runs would get the
  // same timestamp.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (const fs::path& p : outputs) fs::last_write_time(p, old);
  const std::string table = read(out / "t_files.cpp");

  ASSERT_EQ(run_generator({in.string(), out.string(), "t_files"}), 0);
  for (const fs::path& p : outputs) EXPECT_EQ(fs::last_write_time(p), old) << p;

  // Now one input differs, which shows that the generator compares content and does not merely
  // skip outputs that exist.
  write(in / "app.js", "changed()");
  ASSERT_EQ(run_generator({in.string(), out.string(), "t_files"}), 0);
  EXPECT_NE(fs::last_write_time(out / "t_files.bin"), old);
  EXPECT_NE(read(out / "t_files.cpp"), table);  // the script hash changed
  // The assembly names the blob by its path instead of holding its bytes, so a content change
  // leaves it as it was.
  EXPECT_EQ(fs::last_write_time(out / "t_files.S"), old);
  EXPECT_NE(read(out / "t_files.S").find(".incbin \"" + (out / "t_files.bin").string() + "\""),
            std::string::npos);
}

TEST(EmbedGenTest, EmptyFolderGivesAnEmptyBlob) {
  TempDir tmp;
  fs::create_directories(tmp.path() / "web");
  ASSERT_EQ(run_generator({(tmp.path() / "web").string(), (tmp.path() / "out").string(), "e"}), 0);
  // file_size throws if the file is missing, so this also requires that the blob was written.
  EXPECT_EQ(fs::file_size(tmp.path() / "out" / "e.bin"), 0u);
}

TEST(EmbedGenTest, RejectsBadArguments) {
  TempDir tmp;
  fs::create_directories(tmp.path() / "web");
  const std::string web = (tmp.path() / "web").string(), out = (tmp.path() / "out").string();
  EXPECT_NE(run_generator({(tmp.path() / "missing").string(), out, "t"}), 0);
  // The prefix becomes a symbol in assembly text: nothing else gets through.
  for (const char* prefix : {"", "9t", "t-x", "t\n.globl main", "t x"})
    EXPECT_NE(run_generator({web, out, prefix}), 0) << prefix;
  // Two arguments instead of three: the prefix is not optional.
  EXPECT_NE(run_generator({web, out}), 0);
  // None of the refused runs above may leave even an output folder behind.
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace vorpin
