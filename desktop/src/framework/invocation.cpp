/*
 * Carries one command call: its name, headers and arguments, and the sink that takes its answer.
 * The typed getters look a key up through find() and turn a missing or mistyped value into an
 * error naming the key and the command. Resolving and rejecting both go through answer(), which
 * lets only the first answer reach the sink, and the destructor answers for a call that was never
 * answered.
 */
#include "framework/invocation.h"

namespace vorpin {

Invocation::Invocation(std::string name, std::string label, std::string origin,
                       std::map<std::string, std::string> headers, Sink sink)
    : name_(std::move(name)), label_(std::move(label)), origin_(std::move(origin)),
      headers_(std::move(headers)), sink_(std::move(sink)) {}

// A dropped call still gets a failure, so whoever waits on the sink is not left hanging.
Invocation::~Invocation() {
  if (!answered_.load()) answer(Answer::fail("Command " + name_ + " gave no answer"));
}

std::optional<std::string> Invocation::header(const std::string& name) const {
  auto it = headers_.find(name);
  if (it == headers_.end()) return std::nullopt;
  return it->second;
}

std::string Invocation::arg_error(const std::string& key, const std::string& why) const {
  return "invalid args `" + key + "` for command `" + name_ + "`: " + why;
}

// Yields null for a byte payload or arguments that are no object, so the getters report a missing
// key. The pointer refers into args_ and is valid only while that is unchanged.
const Json* Invocation::find(const std::string& key) const {
  if (has_bytes_ || !args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

// An explicit null counts as missing, not as a wrong type.
Result<std::string> Invocation::string_arg(const std::string& key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return fail(arg_error(key, "missing required key"));
  if (!v->is_string()) return fail(arg_error(key, "expected a string"));
  return v->get<std::string>();
}

// Absent and null both give an empty optional, but a wrong type is still an error.
Result<std::optional<std::string>> Invocation::optional_string_arg(const std::string& key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return fail(arg_error(key, "expected a string"));
  return std::optional<std::string>{v->get<std::string>()};
}

Result<bool> Invocation::bool_arg(const std::string& key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return fail(arg_error(key, "missing required key"));
  if (!v->is_boolean()) return fail(arg_error(key, "expected a boolean"));
  return v->get<bool>();
}

Result<std::optional<bool>> Invocation::optional_bool_arg(const std::string& key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::optional<bool>{};
  if (!v->is_boolean()) return fail(arg_error(key, "expected a boolean"));
  return std::optional<bool>{v->get<bool>()};
}

Result<uint32_t> Invocation::u32_arg(const std::string& key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return fail(arg_error(key, "missing required key"));
  // JSON integers only: 1.5, "5" and out-of-range values are refused, not converted.
  if (v->is_number_unsigned()) {
    auto n = v->get<uint64_t>();
    // 4294967295 passes; 4294967296 falls through to the range error at the end, as does 1.5.
    if (n <= 0xFFFFFFFFull) return static_cast<uint32_t>(n);
  } else if (v->is_number_integer()) {
    if (v->get<int64_t>() >= 0) return static_cast<uint32_t>(v->get<int64_t>());
  } else if (!v->is_number()) {
    return fail(arg_error(key, "expected an unsigned 32-bit integer"));
  }
  return fail(arg_error(key, "expected an unsigned 32-bit integer from 0 to 4294967295"));
}

Result<std::shared_ptr<Channel>> Invocation::channel_arg(const std::string& key) const {
  static const std::string prefix = "__CHANNEL__:";
  auto s = string_arg(key);
  if (!s) return fail(s.error());
  // The prefix must start the string and be followed by an id: __CHANNEL__:7 looks up 7, while the
  // bare prefix is refused.
  if (s->rfind(prefix, 0) != 0 || s->size() == prefix.size())
    return fail(arg_error(key, "expected a channel"));
  auto it = channels_.find(s->substr(prefix.size()));
  if (it == channels_.end()) return fail(arg_error(key, "expected a channel"));
  return it->second;
}

void Invocation::answer(Answer a) {
  // The atomic exchange picks one winner even between threads; later answers are dropped silently.
  if (answered_.exchange(true)) return;
  if (sink_) sink_(std::move(a));
  // Releases whatever the sink captured without waiting for the destructor.
  sink_ = nullptr;
}

void Invocation::resolve(Json value) { answer(Answer::of(std::move(value))); }
void Invocation::resolve_bytes(Bytes value) { answer(Answer::raw(std::move(value))); }
void Invocation::reject(std::string error) { answer(Answer::fail(std::move(error))); }

}  // namespace vorpin
