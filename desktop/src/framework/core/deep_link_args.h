#pragma once
#include "framework/core/text.h"
// Command lines as links arrive in them: the process's own arguments, the one
// address a link launch carries, and the Exec line that makes the desktop pass it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpin {

// The NUL-separated form of /proc/<pid>/cmdline, each argument made valid UTF-8.
std::vector<std::string> split_cmdline(std::string_view raw);
// This process's arguments, argv[0] first; empty when /proc cannot be read.
std::vector<std::string> own_arguments();

// The link of a launch that carries exactly one argument: an absolute address
// with one of `schemes`, returned as written. Anything else is no link launch.
std::optional<std::string> current_link(const std::vector<std::string>& argv,
                                        const std::vector<std::string>& schemes);

// `<executable> %u` for a desktop entry's Exec key: the path quoted and escaped only
// when it holds a character the entry format reserves, '%' always doubled (before the
// key file's own escaping of backslashes, which its writer adds).
std::string desktop_exec_line(std::string_view executable);

}  // namespace vorpin
