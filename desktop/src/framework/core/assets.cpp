/*
 * Serves embedded files by request path, unpacking the Brotli data anew on each request. `serve`
 * decodes the path, tries a fixed list of table paths and takes the first that exists. The content
 * type comes from the extension, or else from the first bytes of the unpacked body. HTML also
 * passes through the content policy, which yields both the final text and the header sent with it.
 */
#include "framework/core/assets.h"

#include <brotli/decode.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "framework/core/text.h"

namespace vorpin {

namespace {

// Request paths are decoded to bytes, then read as UTF-8 the way a browser would.
std::string percent_decode(std::string_view in) { return lossy_utf8(percent_decode_bytes(in)); }

std::optional<std::string> unpack(std::span<const uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::string out;
  // The whole stream is offered at once, so a decoder that asks for more input has met a truncated
  // entry and ends in the nullopt below.
  size_t avail_in = stream.size();
  const uint8_t* next_in = stream.data();
  uint8_t chunk[16384];
  while (true) {
    size_t avail_out = sizeof chunk;
    uint8_t* next_out = chunk;
    BrotliDecoderResult r = BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in,
                                                          &avail_out, &next_out, nullptr);
    // Output is kept before the result is looked at, because the final successful round can carry
    // bytes too. A 40000-byte file needs at least three rounds of this 16384-byte buffer.
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - avail_out);
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // A table entry is exactly one stream: a short one or bytes after it mean damage.
    if (r == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0) return out;
    return std::nullopt;
  }
}

// Folds only ASCII capitals in `s`; `tail` must already be lower case or it cannot match.
bool ends_with_ci(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  s = s.substr(s.size() - tail.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = (s[i] >= 'A' && s[i] <= 'Z') ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
    if (c != tail[i]) return false;
  }
  return true;
}

struct Known {
  std::string_view extension;  // with its dot, lower case
  std::string_view type;
};

constexpr Known kByExtension[] = {
    {".css", "text/css; charset=utf-8"},
    {".less", "text/css; charset=utf-8"},
    {".sass", "text/css; charset=utf-8"},
    {".styl", "text/css; charset=utf-8"},
    {".csv", "text/csv; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".ico", "image/x-icon"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".json", "application/json; charset=utf-8"},
    {".jsonld", "application/ld+json; charset=utf-8"},
    {".mp4", "video/mp4"},
    {".rtf", "application/rtf"},
    {".svg", "image/svg+xml; charset=utf-8"},
    {".txt", "text/plain; charset=utf-8"},
    {".webmanifest", "application/manifest+json; charset=utf-8"},
};

// The `sv` suffix keeps the length of patterns holding NUL bytes. As a plain C string, the icon
// pattern would be empty and match every input.
std::string_view sniff(std::string_view b) {
  auto at = [&](size_t offset, std::string_view magic) {
    return b.size() >= offset + magic.size() && b.substr(offset, magic.size()) == magic;
  };
  using namespace std::string_view_literals;
  if (at(0, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (at(0, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (at(0, "GIF87a"sv) || at(0, "GIF89a"sv)) return "image/gif";
  // RIFF is a shared container, so the form name at offset 8 decides between image and sound.
  if (at(0, "RIFF"sv) && at(8, "WEBP"sv)) return "image/webp";
  if (at(0, "RIFF"sv) && at(8, "WAVE"sv)) return "audio/wav";
  if (at(0, "\0\0\1\0"sv)) return "image/x-icon";
  if (at(0, "wOFF"sv)) return "font/woff";
  if (at(0, "wOF2"sv)) return "font/woff2";
  if (at(0, "\0\1\0\0"sv) || at(0, "true"sv)) return "font/ttf";
  if (at(0, "OTTO"sv)) return "font/otf";
  if (at(0, "ID3"sv)) return "audio/mpeg";
  if (b.size() >= 2) {
    // An MPEG audio frame: 11 sync bits, then a version and a layer that are not reserved.
    auto b0 = static_cast<uint8_t>(b[0]), b1 = static_cast<uint8_t>(b[1]);
    // FF FB passes: FB & E0 is E0, FB & 18 is 18 and FB & 06 is 02. FF F1 fails because its layer
    // bits are zero.
    if (b0 == 0xFF && (b1 & 0xE0) == 0xE0 && (b1 & 0x18) != 0x08 && (b1 & 0x06) != 0)
      return "audio/mpeg";
  }
  if (at(0, "OggS"sv)) return "audio/ogg";
  if (at(0, "\x1A\x45\xDF\xA3"sv)) return "video/webm";
  if (at(0, "%PDF-"sv)) return "application/pdf";
  if (at(0, "\0asm"sv)) return "application/wasm";
  return "application/octet-stream";
}

}  // namespace

// A listed extension wins whatever the bytes are: "a.css" is CSS even if it holds a PNG. "a.png"
// is not listed, so its content decides.
std::string content_type_for(std::string_view name, std::string_view bytes) {
  for (const Known& k : kByExtension)
    if (ends_with_ci(name, k.extension)) return std::string(k.type);
  return std::string(sniff(bytes));
}

Assets::Assets(const EmbeddedFiles& files, ContentPolicy policy)
    : files_(files), policy_(std::move(policy)) {
  by_path_.reserve(files_.files.size());
  for (const EmbeddedFile& f : files_.files) by_path_.emplace(f.path, f.brotli);
}

// Takes the exact table path, with no decoding or fallback; nullopt means either an absent entry
// or one that does not unpack.
std::optional<std::string> Assets::lookup(std::string_view path) const {
  auto it = by_path_.find(path);
  if (it == by_path_.end()) return std::nullopt;
  return unpack(it->second);
}

Result<AssetResponse> Assets::serve(std::string_view request_path) const {
  std::string_view raw = request_path;
  // Only one slash is dropped, and before decoding, so an encoded trailing slash stays part of the
  // path.
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.empty())
    path = "index.html";
  else if (path.front() == '/')
    path.erase(0, 1);

  // Client-side routes ("/p/x/tasks") have no file of their own and get the app page.
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                    "/index.html"};
  // "/docs/" becomes "docs" and tries "/docs", "/docs.html", "/docs/index.html", then
  // "/index.html". The last also answers a mistyped file name, so "Not found" is reached only when
  // the table has no "/index.html".
  for (const std::string& candidate : candidates) {
    auto it = by_path_.find(candidate);
    if (it == by_path_.end()) continue;
    std::optional<std::string> body = unpack(it->second);
    // A damaged entry ends the request here rather than falling through to the next candidate,
    // which would hide the damage behind another page.
    if (!body) return fail("Could not read " + candidate);
    AssetResponse out;
    out.resolved = candidate;
    out.content_type = content_type_for(candidate, *body);
    if (ends_with_ci(candidate, ".html")) {
      // The resolved table path is passed, not the requested one, so a client-side route is
      // treated as "/index.html".
      PageWithPolicy page = policy_.apply(lossy_utf8(*body), candidate, files_);
      out.body = std::move(page.text);
      out.csp = std::move(page.header);
    } else {
      out.body = std::move(*body);
    }
    return out;
  }
  return fail("Not found: " + std::string(request_path));
}

}  // namespace vorpin
