/*
 * Parses a policy text once into a list of directives, then builds a header for each page from a
 * copy of that list. The constructor reads text of the form fixed_policy_text produces; apply
 * swaps the page's placeholders for random numbers and adds those numbers, with the script hashes,
 * to the matching directives. The returned text and header belong together, because the nonces in
 * one must match those in the other.
 */
#include "framework/core/content_policy.h"

#include <algorithm>
#include <cstdint>

#include "framework/core/random.h"

namespace vorpin {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !is_space(s[i])) ++i;
    if (i > start) out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

// Folds ASCII letters only, whatever the locale. The sizes are compared first because std::equal
// takes no end for b and would otherwise read past it.
bool same_name(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// Replaces each placeholder with its own random number; returns them in page order.
std::vector<std::string> fill_nonces(std::string& text, std::string_view placeholder) {
  std::vector<std::string> nonces;
  size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    nonces.push_back(std::to_string(random_u64()));
    text.replace(at, placeholder.size(), nonces.back());
    // Continues behind the inserted digits, so the search does not go over replaced text again.
    at += nonces.back().size();
  }
  return nonces;
}

// A template because the Directives alias is private to ContentPolicy and cannot be named here. A
// directive the policy lacks is appended and starts with 'self', since once present it no longer
// falls back to default-src.
template <class Directives>
void extend(Directives& directives, std::string_view name, const std::vector<std::string>& nonces,
            const std::vector<std::string_view>& hashes) {
  auto it = std::find_if(directives.begin(), directives.end(),
                         [&](const auto& d) { return same_name(d.first, name); });
  if (it == directives.end()) it = directives.insert(directives.end(), {std::string(name), {}});
  auto& sources = it->second;
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end())
    sources.insert(sources.begin(), "'self'");
  for (const std::string& n : nonces) sources.push_back("'nonce-" + n + "'");
  for (std::string_view h : hashes) sources.emplace_back(h);
}

}  // namespace

std::string fixed_policy_text(const PolicyHosts& h) {
  // The leading space lets this be joined directly to the last source of a directive.
  const std::string loopback = h.loopback_media ? " http://localhost:* http://127.0.0.1:*" : "";
  const std::string parts[] = {
      "default-src 'self'",
      "script-src 'self' 'wasm-unsafe-eval' blob: https://" + h.google_api_host + " https://" +
          h.google_static_host,
      "style-src 'self' 'unsafe-inline'",
      "img-src 'self' vorpin-asset: http://vorpin-asset.localhost data: blob: https:" + loopback,
      "font-src 'self' data:",
      "connect-src 'self' vorpin-ipc: http://vorpin-ipc.localhost https: wss: "
      "http://localhost:* http://127.0.0.1:* ws://localhost:* ws://127.0.0.1:*",
      "media-src 'self' blob: data: https:" + loopback,
      "worker-src 'self' blob:",
      "frame-src https:",
      "object-src 'none'",
      "base-uri 'self'",
  };
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += "; ";
    out += p;
  }
  return out;
}

ContentPolicy::ContentPolicy(std::string_view fixed_text) {
  size_t start = 0;
  // For "a; b" (size 4) the first pass ends at 1 and the second starts at 2, finds no ';' and ends
  // at 4; start then becomes 5 and the loop stops. Empty pieces, as after a trailing ';', yield no
  // words and are skipped.
  while (start <= fixed_text.size()) {
    size_t end = std::min(fixed_text.find(';', start), fixed_text.size());
    std::vector<std::string> words = split_words(fixed_text.substr(start, end - start));
    start = end + 1;
    if (words.empty()) continue;
    // As in a browser, a repeated directive is ignored.
    bool seen = std::any_of(directives_.begin(), directives_.end(),
                            [&](const auto& d) { return same_name(d.first, words[0]); });
    if (seen) continue;
    std::string name = std::move(words[0]);
    words.erase(words.begin());
    directives_.emplace_back(std::move(name), std::move(words));
  }
}

PageWithPolicy ContentPolicy::apply(std::string page_text, std::string_view page_path,
                                    const EmbeddedFiles& files) const {
  std::vector<std::string_view> hashes(files.script_hashes.begin(), files.script_hashes.end());
  for (const EmbeddedPageHashes& page : files.page_hashes) {
    if (page.page != page_path) continue;
    hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
    break;
  }
  std::vector<std::string> script_nonces = fill_nonces(page_text, kScriptNoncePlaceholder);
  std::vector<std::string> style_nonces = fill_nonces(page_text, kStyleNoncePlaceholder);

  // Additions go to a copy, so one page's nonces and hashes do not leak into the next page's
  // header.
  Directives directives = directives_;
  if (!script_nonces.empty() || !hashes.empty())
    extend(directives, "script-src", script_nonces, hashes);
  // Left alone without style nonces: browsers ignore 'unsafe-inline' once a nonce or hash stands
  // in the same directive.
  if (!style_nonces.empty()) extend(directives, "style-src", style_nonces, {});

  std::string header;
  for (const auto& [name, sources] : directives) {
    if (!header.empty()) header += "; ";
    header += name;
    for (const std::string& s : sources) header += " " + s;
  }
  return {std::move(page_text), std::move(header)};
}

}  // namespace vorpin
