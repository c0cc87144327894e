/*
 * Reads the bridge contract from JSON into lists of commands, operations and events, and checks
 * call arguments against them. Commands and operations share one format and one parser,
 * parse_command, which hands each argument to parse_arg. The first bad entry ends parsing with an
 * error, so a Contract is returned only when the whole text was accepted. Afterwards callers look
 * up a spec by name and pass it to check_args.
 */
#include "framework/core/contract.h"

#include <set>

namespace vorpin {

namespace {

using Json = nlohmann::ordered_json;

// Each word here needs its own branch in check_args; a type without one would have every value
// rejected.
const std::set<std::string> kArgTypes = {"string", "boolean", "u32", "number", "object", "channel"};

// A trailing '?' marks the argument optional and is cut off before the type is looked up: "u32?"
// becomes type "u32" with optional set, while a lone "?" leaves an empty type and fails.
Result<ArgSpec> parse_arg(const std::string& key, const Json& type) {
  if (!type.is_string()) return fail("argument " + key + " has no type word");
  ArgSpec a{key, type.get<std::string>(), false};
  if (!a.type.empty() && a.type.back() == '?') {
    a.optional = true;
    a.type.pop_back();
  }
  if (!kArgTypes.count(a.type)) return fail("argument " + key + " has the unknown type " + a.type);
  return a;
}

std::string arg_error(const std::string& command, const std::string& key, const std::string& why) {
  return "invalid args `" + key + "` for command `" + command + "`: " + why;
}

Result<CommandSpec> parse_command(const std::string& name, const Json& spec) {
  if (!spec.is_object()) return fail("command " + name + " must be an object");
  CommandSpec cmd;
  cmd.name = name;
  // A missing key reads as empty text and so fails the test below; a value that is not text
  // throws, which Contract::parse catches.
  const std::string runs = spec.value("runs", "");
  if (runs != "sync" && runs != "async") return fail("command " + name + " must run sync or async");
  cmd.async = runs == "async";
  cmd.raw_body = spec.value("body", "") == "bytes";
  const Json headers = spec.value("headers", Json::array());
  for (auto& h : headers) {
    if (!h.is_string()) return fail("command " + name + " has a header that is not text");
    cmd.headers.push_back(h.get<std::string>());
  }
  // Kept in a named variable because items() only refers to the object; called on a temporary, it
  // would leave the loop reading a destroyed value.
  const Json args = spec.value("args", Json::object());
  if (!args.is_object()) return fail("command " + name + " must list its args as an object");
  for (auto& [key, type] : args.items()) {
    auto a = parse_arg(key, type);
    if (!a) return fail("command " + name + ": " + a.error());
    cmd.args.push_back(*a);
  }
  cmd.answer = spec.value("answer", "");
  if (cmd.answer.empty()) return fail("command " + name + " has no answer type");
  return cmd;
}

}  // namespace

// Typed reads in parse_or_throw and parse_command throw when a key holds another type; this turns
// such exceptions into an ordinary failure.
Result<Contract> Contract::parse(std::string_view json_text) {
  try {
    return parse_or_throw(json_text);
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("the bridge contract has a value of the wrong type: ") + e.what());
  }
}

Result<Contract> Contract::parse_or_throw(std::string_view json_text) {
  // With exceptions switched off, malformed text gives a discarded value instead of throwing.
  Json doc = Json::parse(json_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail("the bridge contract is not a JSON object");
  Contract c;
  const Json commands = doc.value("commands", Json::object());
  const Json operations = doc.value("operations", Json::object());
  const Json events = doc.value("events", Json::object());
  if (!commands.is_object() || !operations.is_object() || !events.is_object())
    return fail("commands, operations and events must be objects");
  for (auto& [name, spec] : commands.items()) {
    auto cmd = parse_command(name, spec);
    if (!cmd) return fail(cmd.error());
    c.commands_.push_back(std::move(*cmd));
  }
  for (auto& [name, spec] : operations.items()) {
    auto op = parse_command(name, spec);
    if (!op) return fail(op.error());
    c.operations_.push_back(std::move(*op));
  }
  for (auto& [name, spec] : events.items()) {
    if (!spec.is_object()) return fail("event " + name + " must be an object");
    const std::string to = spec.value("to", "");
    if (to != "main" && to != "all" && to != "window") return fail("event " + name + " must go to main, all or window");
    // "all" sets neither flag.
    c.events_.push_back(EventSpec{name, spec.value("payload", ""), to == "main", to == "window"});
  }
  return c;
}

// The pointer refers into this contract's own list, so it must not outlive the contract; null
// means the name is unknown.
const CommandSpec* Contract::command(std::string_view name) const {
  for (auto& c : commands_)
    if (c.name == name) return &c;
  return nullptr;
}

const CommandSpec* Contract::operation(std::string_view name) const {
  for (auto& c : operations_)
    if (c.name == name) return &c;
  return nullptr;
}

const EventSpec* Contract::event(std::string_view name) const {
  for (auto& e : events_)
    if (e.name == name) return &e;
  return nullptr;
}

Result<void> Contract::check_args(const CommandSpec& command, const Json& args) const {
  for (const ArgSpec& a : command.args) {
    // Arguments that are not an object count as having no keys: a command with only optional
    // arguments still passes, another fails at its first required one. An explicit null is treated
    // like a missing key.
    auto it = args.is_object() ? args.find(a.key) : args.end();
    if (it == args.end() || it->is_null()) {
      if (a.optional) continue;
      return fail(arg_error(command.name, a.key, "missing required key"));
    }
    const Json& v = *it;
    bool ok = false;
    if (a.type == "string") {
      ok = v.is_string();
    } else if (a.type == "boolean") {
      ok = v.is_boolean();
    } else if (a.type == "u32") {
      // Accepts 0 to 4294967295 whether the value is stored as unsigned or signed. A number
      // written as 3.0 is stored as floating point and is refused.
      ok = (v.is_number_unsigned() && v.get<uint64_t>() <= 0xFFFFFFFFull) ||
           (v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= 0xFFFFFFFFll);
    } else if (a.type == "number") {
      ok = v.is_number();
    } else if (a.type == "object") {
      ok = v.is_object();
    } else if (a.type == "channel") {
      // rfind starting at position 0 can match only there, which makes it a prefix test.
      ok = v.is_string() && v.get_ref<const std::string&>().rfind("__CHANNEL__:", 0) == 0;
    }
    if (!ok) return fail(arg_error(command.name, a.key, "expected " + a.type));
  }
  return {};
}

}  // namespace vorpin
