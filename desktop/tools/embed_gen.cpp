// vorpin_embed_gen <input dir> <output dir> <symbol prefix>
//
// Writes <prefix>.bin (every file's Brotli stream, back to back), <prefix>.S
// (links that blob in as one symbol) and <prefix>.cpp (the EmbeddedFiles table
// as offsets into it, with the CSP hashes of the scripts). Outputs are only
// rewritten when their text changes, so an unchanged table costs no rebuild.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/digest.h"

namespace fs = std::filesystem;

namespace {

// Quality 11 costs several times the build time for a few percent.
constexpr int kQuality = 9;
// Base-2 logarithm of the Brotli window, so matches can reach back about 4 MB.
constexpr int kWindow = 22;

// One embedded file. The offset and size locate its compressed stream inside the blob; the
// original length is not kept.
struct Entry {
  std::string path;  // "/dir/name.ext"
  size_t offset = 0;
  size_t size = 0;
  // Filled for .html pages only, in page order; a page without inline scripts leaves it empty and
  // gets no row in the page table.
  std::vector<std::string> inline_hashes;
};

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `s` is folded to lower case, so `head` must already be lower case or it can't match.
bool starts_with_ci(std::string_view s, std::string_view head) {
  if (s.size() < head.size()) return false;
  for (size_t i = 0; i < head.size(); ++i)
    if (lower(s[i]) != head[i]) return false;
  return true;
}

size_t find_ci(std::string_view s, std::string_view needle, size_t from) {
  for (size_t i = from; i + needle.size() <= s.size(); ++i)
    if (starts_with_ci(s.substr(i), needle)) return i;
  return std::string_view::npos;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Whether s[at] ends a tag name: "<script>" and "<script src>" do, "<scripts>" does not.
bool tag_name_ends(std::string_view s, size_t at) {
  // Running out of input counts as no end, so a page cut off right after "<script" yields no
  // element.
  return at < s.size() && (is_space(s[at]) || s[at] == '/' || s[at] == '>');
}

// Elements whose content the HTML parser takes as text, so a "<script" inside is no element.
constexpr std::string_view kRawTextElements[] = {"style",  "textarea", "title",    "xmp",
                                                 "iframe", "noembed",  "noframes", "noscript"};

// Reads the start tag's attributes from `at` (just past the tag name) up to and
// including its ">"; returns the position after it, npos for an unclosed tag.
size_t skip_attributes(std::string_view html, size_t at, bool& has_src) {
  size_t i = at;
  while (true) {
    while (i < html.size() && (is_space(html[i]) || html[i] == '/')) ++i;
    if (i >= html.size()) return std::string_view::npos;
    if (html[i] == '>') return i + 1;
    size_t name_start = i;
    // A "=" in first place belongs to the name, as in HTML parsing: "=src" is not "src". It also
    // guarantees that each pass consumes at least one character.
    while (i < html.size() && !is_space(html[i]) && html[i] != '/' && html[i] != '>' &&
           (html[i] != '=' || i == name_start))
      ++i;
    std::string name;
    for (char c : html.substr(name_start, i - name_start)) name += lower(c);
    // The flag is only ever set, so the caller must start it at false. A bare "src" without a
    // value counts too.
    if (name == "src") has_src = true;
    size_t j = i;
    while (j < html.size() && is_space(html[j])) ++j;
    // An attribute without a value: `i` still stands at the end of its name, and the next pass
    // skips the spaces again.
    if (j >= html.size() || html[j] != '=') continue;
    i = j + 1;
    while (i < html.size() && is_space(html[i])) ++i;
    if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
      // Only the same quote character ends the value, so a ">" within quotes, as in data-x="a>b",
      // doesn't end the tag.
      size_t close = html.find(html[i], i + 1);
      if (close == std::string_view::npos) return std::string_view::npos;
      i = close + 1;
    } else {
      while (i < html.size() && !is_space(html[i]) && html[i] != '>') ++i;
    }
  }
}

// The text of every <script> element without a src attribute, in page order:
// exactly what the browser hashes for the page's script-src check.
std::vector<std::string_view> inline_scripts(std::string_view html) {
  // The views point into `html`, which must outlive them. For "<script>a</script>" the attributes
  // start at 7, the body at 8 and the end is 9, giving "a".
  std::vector<std::string_view> out;
  size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    std::string_view rest = html.substr(i + 1);
    if (rest.starts_with("!--")) {
      // From "<!" on, so that "<!-->" closes itself as the parser has it.
      size_t end = html.find("-->", i + 2);
      // An unclosed comment swallows the rest of the page, so no later script counts.
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    std::string_view raw;
    for (std::string_view name : kRawTextElements)
      if (starts_with_ci(rest, name) && tag_name_ends(html, i + 1 + name.size())) raw = name;
    // The 7 is the "<" plus the six letters of "script".
    bool script = starts_with_ci(rest, "script") && tag_name_ends(html, i + 7);
    if (!script && raw.empty()) {
      ++i;
      continue;
    }
    bool has_src = false;
    size_t body = skip_attributes(html, i + 1 + (script ? 6 : raw.size()), has_src);
    if (body == std::string_view::npos) break;
    std::string close = "</" + std::string(script ? "script" : raw);
    // The search ignores case but not content: the first closing tag ends the element even inside
    // a script string, as it does in a browser.
    size_t end = find_ci(html, close, body);
    // An unclosed script runs to the end of the page.
    if (end == std::string_view::npos) end = html.size();
    if (script && !has_src) out.push_back(html.substr(body, end - body));
    // Resumes at the closing tag itself; its "/" matches no element name, so the scan steps over
    // it.
    i = end;
  }
  return out;
}

std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Builds a CSP source expression; the single quotes are part of the policy syntax. The digest
// covers the exact bytes, so even a changed space gives another hash.
std::string csp_hash(std::string_view text) {
  return "'sha256-" + vorpin::base64(vorpin::sha256(bytes_of(text))) + "'";
}

// Only picks the Brotli mode. A wrong answer may cost some size, but the stream still decodes to
// the same bytes.
bool is_text_like(std::string_view path) {
  for (std::string_view ext : {".html", ".htm", ".css", ".js", ".mjs", ".json", ".map", ".svg",
                               ".txt", ".xml", ".webmanifest", ".csv", ".md"})
    if (ends_with(path, ext)) return true;
  return false;
}

std::string compress(const std::string& in, bool text) {
  // The upper bound sizes the buffer; 0 means the bound doesn't fit in size_t. The encoder then
  // takes `size` as capacity and overwrites it with the length written, to which the buffer is cut
  // below.
  size_t size = BrotliEncoderMaxCompressedSize(in.size());
  if (size == 0) throw std::runtime_error("a file is too large to compress");
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(kQuality, kWindow, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
                             in.size(), reinterpret_cast<const uint8_t*>(in.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("Brotli compression failed");
  out.resize(size);
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return data;
}

void write_if_changed(const fs::path& path, const std::string& content) {
  std::error_code ec;
  // The size check avoids reading files that can't match. The error code overloads make a missing
  // file simply count as changed.
  if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) == content.size() &&
      read_file(path) == content)
    return;
  // Content goes to a neighbour file first and is renamed over the target, so a failed write
  // leaves the old target in place.
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing before the check flushes the buffer, so a full disk shows up here and not unnoticed
    // in the destructor.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, path);
}

// A double-quoted literal that C++ and the assembler read back as the same bytes.
std::string literal(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u >= 0x20 && u < 0x7f) {
      out += c;
    } else {
      char buf[5];
      // Always three octal digits, because an escape takes at most three: a newline followed by
      // "1" becomes "\0121" and reads back as those two characters. The buffer holds the
      // backslash, three digits and the terminator.
      std::snprintf(buf, sizeof buf, "\\%03o", u);
      out += buf;
    }
  }
  return out + "\"";
}

// The prefix goes unescaped into symbol and file names, so only ASCII letters, digits and
// underscores pass, with no leading digit.
bool is_identifier(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// The blob path should be absolute, since the assembler may run in another folder. The label
// matches the extern "C" declaration in the generated table, and the last section marks the stack
// as not executable.
std::string assembly(const std::string& symbol, const fs::path& blob) {
  std::ostringstream s;
  s << "/* Generated by vorpin_embed_gen: the Brotli streams of the embedded web files. */\n"
    << "\t.section .rodata\n"
    << "\t.balign 16\n"
    << "\t.globl " << symbol << "\n"
    << "\t.type " << symbol << ", @object\n"
    << symbol << ":\n"
    << "\t.incbin " << literal(blob.string()) << "\n"
    << "\t.size " << symbol << ", . - " << symbol << "\n"
    << "\t.section .note.GNU-stack,\"\",@progbits\n";
  return s.str();
}

std::string table_source(const std::string& symbol, const std::vector<Entry>& entries,
                         const std::vector<std::string>& script_hashes) {
  std::ostringstream s;
  s << "// Generated by vorpin_embed_gen from the embedded web folder.\n"
    << "#include <cstdint>\n#include <span>\n#include <string_view>\n\n"
    << "#include \"framework/core/embedded.h\"\n\n"
    << "extern \"C\" const std::uint8_t " << symbol << "[];\n\n"
    << "namespace vorpin {\n\n"
    << "const EmbeddedFiles& embedded_files() {\n";
  // C++ has no zero-length arrays, so each empty list leaves its array out and the table gets "{}"
  // instead.
  if (!entries.empty()) {
    s << "  static const EmbeddedFile files[] = {\n";
    // Streams of 120 and 80 bytes give the rows "+ 0u, 120u" and "+ 120u, 80u".
    for (const Entry& e : entries)
      s << "      {" << literal(e.path) << ", {" << symbol << " + " << e.offset << "u, " << e.size
        << "u}},\n";
    s << "  };\n";
  }
  if (!script_hashes.empty()) {
    s << "  static const std::string_view script_hashes[] = {\n";
    for (const std::string& h : script_hashes) s << "      " << literal(h) << ",\n";
    s << "  };\n";
  }
  size_t pages = 0;
  for (const Entry& e : entries) {
    if (e.inline_hashes.empty()) continue;
    s << "  static const std::string_view page" << pages++ << "[] = {\n";
    for (const std::string& h : e.inline_hashes) s << "      " << literal(h) << ",\n";
    s << "  };\n";
  }
  if (pages > 0) {
    s << "  static const EmbeddedPageHashes pages[] = {\n";
    // Counts the same entries in the same order as the loop above, so each path is paired with its
    // own pageN array.
    size_t n = 0;
    for (const Entry& e : entries)
      if (!e.inline_hashes.empty()) s << "      {" << literal(e.path) << ", page" << n++ << "},\n";
    s << "  };\n";
  }
  s << "  static const EmbeddedFiles table{" << (entries.empty() ? "{}" : "files") << ", "
    << (script_hashes.empty() ? "{}" : "script_hashes") << ", " << (pages > 0 ? "pages" : "{}")
    << "};\n"
    << "  return table;\n}\n\n}  // namespace vorpin\n";
  return s.str();
}

int run(const fs::path& input, const fs::path& output, const std::string& prefix) {
  if (!fs::is_directory(input)) throw std::runtime_error("not a folder: " + input.string());
  if (!is_identifier(prefix)) throw std::runtime_error("not a symbol prefix: " + prefix);
  // The iterator's paths start with this root, so the relative paths below come out without "..".
  const fs::path root = fs::canonical(input);
  fs::create_directories(output);
  const fs::path blob_path = fs::absolute(output / (prefix + ".bin")).lexically_normal();
  const std::string symbol = prefix + "_blob";

  std::vector<std::pair<std::string, fs::path>> found;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    found.emplace_back("/" + item.path().lexically_relative(root).generic_string(), item.path());
  }
  // Directory order is unspecified; sorting by web path keeps offsets and table rows the same from
  // run to run.
  std::sort(found.begin(), found.end());

  std::string blob;
  std::vector<Entry> entries;
  std::vector<std::string> script_hashes;
  for (const auto& [path, file] : found) {
    const std::string data = read_file(file);
    const std::string packed = compress(data, is_text_like(path));
    // The offset is the blob's length before this stream is appended, which makes the streams
    // contiguous.
    Entry e{path, blob.size(), packed.size(), {}};
    blob += packed;
    // Hashes cover the original bytes, not the packed ones, because the browser checks the decoded
    // script.
    if (ends_with(path, ".js") || ends_with(path, ".mjs")) script_hashes.push_back(csp_hash(data));
    if (ends_with(path, ".html"))
      for (std::string_view script : inline_scripts(data))
        e.inline_hashes.push_back(csp_hash(script));
    entries.push_back(std::move(e));
  }

  // The policy lists the file hashes by their text, not by the files' paths.
  std::sort(script_hashes.begin(), script_hashes.end());
  // Nothing is written until all input has been read and compressed, so a bad input file leaves
  // the previous outputs alone. The blob comes first because the assembly includes it by path.
  write_if_changed(blob_path, blob);
  write_if_changed(output / (prefix + ".S"), assembly(symbol, blob_path));
  write_if_changed(output / (prefix + ".cpp"), table_source(symbol, entries, script_hashes));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 marks wrong usage and 1 a failed run, whose exceptions all end in the handler
  // below.
  if (argc != 4) {
    std::fprintf(stderr, "usage: vorpin_embed_gen <input dir> <output dir> <symbol prefix>\n");
    return 2;
  }
  try {
    return run(argv[1], argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorpin_embed_gen: %s\n", e.what());
    return 1;
  }
}
