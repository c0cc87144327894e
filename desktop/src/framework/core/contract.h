#pragma once
// The bridge contract: every shell command's arguments and answer and every event's
// target, written once (contract/bridge.json) and compiled in. The web client's typed
// bridge is generated from the same file.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/result.h"

namespace vorpin {

struct ArgSpec {
  std::string key;
  std::string type;  // "string", "boolean", "u32", "number", "object", "channel"
  bool optional = false;
};

struct CommandSpec {
  std::string name;
  bool async = false;
  bool raw_body = false;                // arguments travel as raw bytes
  std::vector<std::string> headers;     // request headers of a raw-body command
  std::vector<ArgSpec> args;            // in the order they are read
  std::string answer;
};

struct EventSpec {
  std::string name;
  std::string payload;
  bool to_main_only = false;   // only the window "main"
  bool to_own_window = false;  // only the window whose page caused it
  // Neither: every window.
};

class Contract {
 public:
  static Result<Contract> parse(std::string_view json_text);
  static const Contract& builtin();  // the compiled-in contract

  const CommandSpec* command(std::string_view name) const;
  const EventSpec* event(std::string_view name) const;
  // The framework's own operations, written like commands.
  const CommandSpec* operation(std::string_view name) const;
  const std::vector<CommandSpec>& commands() const { return commands_; }
  const std::vector<CommandSpec>& operations() const { return operations_; }
  const std::vector<EventSpec>& events() const { return events_; }

  // Checks JSON arguments against a command's spec, in order; the first bad one is
  // named in the error together with the command.
  Result<void> check_args(const CommandSpec& command, const nlohmann::ordered_json& args) const;

 private:
  static Result<Contract> parse_or_throw(std::string_view json_text);
  std::vector<CommandSpec> commands_;
  std::vector<CommandSpec> operations_;
  std::vector<EventSpec> events_;
};

}  // namespace vorpin
