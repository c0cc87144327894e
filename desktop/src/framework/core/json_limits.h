#pragma once
// JSON from outside the process (IPC arguments, update manifests) is parsed only once
// it is known to nest no deeper than a fixed limit: copying, comparing and dumping a
// JSON value recurse once per level, so a deep enough text would end the process.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

namespace vorpin {

// Arrays and objects inside one another, the outermost counting as one.
inline constexpr size_t kMaxJsonDepth = 64;

// Whether no array or object of `text` lies deeper than `limit`. One pass over the bytes
// that skips strings, without recursion and without building anything; text that is no
// JSON at all is left to the parser to refuse.
bool json_depth_within(std::string_view text, size_t limit = kMaxJsonDepth);

// The parsed value, or a discarded one when the text does not parse or nests too deeply.
nlohmann::ordered_json parse_outside_json(std::string_view text, size_t limit = kMaxJsonDepth);

}  // namespace vorpin
