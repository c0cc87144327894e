/*
 * Converts engine settings between a comma-separated key=value text and the EngineSettings struct.
 * Parsing and printing share the name tables, so a spelling changed there changes in both
 * directions. A new setting needs a branch in parse_engine_settings and a line in to_string, or
 * the two stop matching.
 */
#include "framework/core/engine_settings.h"

#include <array>
#include <charconv>
#include <utility>

namespace vorpin {

namespace {

using Acceleration = EngineSettings::Acceleration;
using CacheModel = EngineSettings::CacheModel;

constexpr std::array<std::pair<std::string_view, Acceleration>, 4> kAcceleration{{
    {"default", Acceleration::engine_default},
    {"on-demand", Acceleration::on_demand},
    {"always", Acceleration::always},
    {"never", Acceleration::never},
}};
constexpr std::array<std::pair<std::string_view, CacheModel>, 3> kCache{{
    {"web-browser", CacheModel::web_browser},
    {"document-browser", CacheModel::document_browser},
    {"document-viewer", CacheModel::document_viewer},
}};
constexpr std::array<std::pair<std::string_view, bool>, 2> kSwitch{{{"on", true}, {"off", false}}};

// Leaves out untouched when no name matches; the comparison is exact, including case.
template <class T, size_t N>
bool pick(const std::array<std::pair<std::string_view, T>, N>& names, std::string_view text, T& out) {
  for (const auto& [name, value] : names) {
    if (name == text) {
      out = value;
      return true;
    }
  }
  return false;
}

// The "?" appears only for a value absent from the table, and pick would not accept it back, so
// each new enum value needs a table entry.
template <class T, size_t N>
std::string_view name_of(const std::array<std::pair<std::string_view, T>, N>& names, T value) {
  for (const auto& [name, v] : names)
    if (v == value) return name;
  return "?";
}

bool megabytes(std::string_view text, unsigned& out) {
  // Up to a terabyte; the engine keeps its limits in 32 bits.
  if (text.empty() || text.size() > 7) return false;
  // from_chars takes no sign or leading space for an unsigned target, and the end check refuses
  // trailing text: "512" passes, "512M" stops at the M and fails.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

Result<EngineSettings> parse_engine_settings(std::string_view text, EngineSettings base) {
  // Works on a copy of base: settings not mentioned keep its values, and a failure returns none of
  // the changes made so far. A key given twice takes the later value.
  EngineSettings s = base;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    // For "dmabuf=off,web-memory=512" the first pass takes "dmabuf=off" and leaves
    // "web-memory=512"; the second finds no comma and empties the text, ending the loop. A
    // trailing comma is therefore accepted, but a doubled one gives an empty item that fails for
    // lack of '='.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos) return fail("engine setting without a value: " + std::string(item));
    const std::string_view key = item.substr(0, eq);
    const std::string_view value = item.substr(eq + 1);
    bool ok = false;
    if (key == "acceleration")
      ok = pick(kAcceleration, value, s.acceleration);
    else if (key == "dmabuf")
      ok = pick(kSwitch, value, s.dmabuf_renderer);
    else if (key == "cache")
      ok = pick(kCache, value, s.cache_model);
    else if (key == "web-memory")
      ok = megabytes(value, s.web_memory_limit_mb);
    else if (key == "network-memory")
      ok = megabytes(value, s.network_memory_limit_mb);
    else if (key == "shared-process")
      ok = pick(kSwitch, value, s.shared_web_process);
    else
      return fail("unknown engine setting: " + std::string(key));
    if (!ok) return fail("bad value for engine setting " + std::string(key) + ": " + std::string(value));
  }
  return s;
}

// Writes every setting, even one equal to its default, under the keys parse_engine_settings reads.
std::string to_string(const EngineSettings& s) {
  std::string out = "acceleration=" + std::string(name_of(kAcceleration, s.acceleration));
  out += ",dmabuf=" + std::string(name_of(kSwitch, s.dmabuf_renderer));
  out += ",cache=" + std::string(name_of(kCache, s.cache_model));
  out += ",web-memory=" + std::to_string(s.web_memory_limit_mb);
  out += ",network-memory=" + std::to_string(s.network_memory_limit_mb);
  out += ",shared-process=" + std::string(name_of(kSwitch, s.shared_web_process));
  return out;
}

}  // namespace vorpin
