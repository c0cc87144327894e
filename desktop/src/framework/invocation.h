#pragma once
// One call from a page: its name, JSON arguments or raw bytes, request headers,
// the calling window, and a reply that is sent exactly once, on the UI thread.
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/result.h"

namespace vorpin {

using Json = nlohmann::ordered_json;
using Bytes = std::vector<uint8_t>;
class Channel;

// What goes back to the page: JSON, raw bytes, or an error text (the page's promise
// rejects with that bare string).
struct Answer {
  enum class Kind { json, bytes, error } kind = Kind::json;
  Json json;
  Bytes bytes;
  std::string error;
  static Answer of(Json j) { Answer a; a.json = std::move(j); return a; }
  static Answer raw(Bytes b) { Answer a; a.kind = Kind::bytes; a.bytes = std::move(b); return a; }
  static Answer fail(std::string e) { Answer a; a.kind = Kind::error; a.error = std::move(e); return a; }
};

class Invocation {
 public:
  using Sink = std::function<void(Answer)>;  // delivers on the UI thread; called at most once

  Invocation(std::string name, std::string label, std::string origin,
             std::map<std::string, std::string> headers, Sink sink);
  ~Invocation();  // an invocation dropped unanswered still answers, with an error
  Invocation(const Invocation&) = delete;
  Invocation& operator=(const Invocation&) = delete;

  const std::string& name() const { return name_; }
  const std::string& label() const { return label_; }    // the calling window, from its web view
  const std::string& origin() const { return origin_; }  // the request's Origin header ("" if none)
  std::optional<std::string> header(const std::string& lower_case_name) const;

  bool has_bytes() const { return has_bytes_; }
  const Json& args() const { return args_; }
  const Bytes& bytes() const { return bytes_; }
  void set_args(Json args) { args_ = std::move(args); has_bytes_ = false; }
  void set_bytes(Bytes b) { bytes_ = std::move(b); has_bytes_ = true; }
  // Channels named in the arguments, resolved on the UI thread before the command runs.
  void set_channels(std::map<std::string, std::shared_ptr<Channel>> c) { channels_ = std::move(c); }

  // Strict readers: no conversion between JSON types. The error names the key and the command.
  Result<std::string> string_arg(const std::string& key) const;
  Result<std::optional<std::string>> optional_string_arg(const std::string& key) const;
  Result<bool> bool_arg(const std::string& key) const;
  Result<std::optional<bool>> optional_bool_arg(const std::string& key) const;
  Result<uint32_t> u32_arg(const std::string& key) const;
  Result<std::shared_ptr<Channel>> channel_arg(const std::string& key) const;
  std::string arg_error(const std::string& key, const std::string& why) const;

  // Exactly one of these wins; later calls are ignored. Safe from any thread.
  void resolve(Json value);
  void resolve_bytes(Bytes value);
  void reject(std::string error);
  void answer(Answer a);
  bool answered() const { return answered_.load(); }

 private:
  const Json* find(const std::string& key) const;

  std::string name_, label_, origin_;
  std::map<std::string, std::string> headers_;
  Json args_ = Json::object();
  Bytes bytes_;
  bool has_bytes_ = false;
  Sink sink_;
  std::map<std::string, std::shared_ptr<Channel>> channels_;
  std::atomic<bool> answered_{false};
};

using InvocationPtr = std::shared_ptr<Invocation>;

}  // namespace vorpin
