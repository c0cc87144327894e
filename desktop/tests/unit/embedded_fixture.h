/*
 * Packs test content with Brotli and collects it with its hashes into a table. Paths, streams and
 * hashes are stored once in a deque, and the entries are views into it, so the fixture must
 * outlive any use of the table. Add everything first and call table() last, since later additions
 * are not in the table until it is called again.
 */
#pragma once
// A web-file table like the generated one, made from files given in a test.
#include <brotli/encode.h>

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/embedded.h"

namespace vorpin::testutil {

class EmbeddedFixture {
 public:
  EmbeddedFixture& file(std::string path, const std::string& content) {
    std::string packed(BrotliEncoderMaxCompressedSize(content.size()), '\0');
    // The encoder reads this as the room available and overwrites it with the bytes used; the
    // buffer is then cut to that size.
    size_t size = packed.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                          content.size(), reinterpret_cast<const uint8_t*>(content.data()), &size,
                          reinterpret_cast<uint8_t*>(packed.data()));
    packed.resize(size);
    return stream(std::move(path), std::move(packed));
  }
  // A stream exactly as given, e.g. a damaged one.
  EmbeddedFixture& stream(std::string path, std::string bytes) {
    const std::string& p = keep(std::move(path));
    const std::string& b = keep(std::move(bytes));
    files_.push_back({p, {reinterpret_cast<const uint8_t*>(b.data()), b.size()}});
    return *this;
  }
  EmbeddedFixture& script_hash(std::string hash) {
    script_hashes_.push_back(keep(std::move(hash)));
    return *this;
  }
  EmbeddedFixture& page(std::string path, const std::vector<std::string>& hashes) {
    // The list is filled completely before pages_ takes it, so the entry covers all the hashes.
    auto& list = page_lists_.emplace_back();
    for (const std::string& h : hashes) list.push_back(keep(h));
    pages_.push_back({keep(std::move(path)), list});
    return *this;
  }
  const EmbeddedFiles& table() {
    // Sorted by path like the generated table, so tests may add files in any order.
    std::sort(files_.begin(), files_.end(),
              [](const EmbeddedFile& a, const EmbeddedFile& b) { return a.path < b.path; });
    table_ = {files_, script_hashes_, pages_};
    return table_;
  }

 private:
  const std::string& keep(std::string s) { return text_.emplace_back(std::move(s)); }

  std::deque<std::string> text_;  // a deque never moves what it holds
  std::deque<std::vector<std::string_view>> page_lists_;
  std::vector<EmbeddedFile> files_;
  std::vector<std::string_view> script_hashes_;
  std::vector<EmbeddedPageHashes> pages_;
  EmbeddedFiles table_;
};

}  // namespace vorpin::testutil
