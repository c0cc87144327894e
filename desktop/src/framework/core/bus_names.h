#pragma once
// Where a running instance can be found on the session bus, derived from the
// application identifier so that every build of one product meets the others.
#include <string>
#include <string_view>

namespace vorpin {

// "a.b-c.d" -> "a.b-c.d.SingleInstance"
std::string single_instance_bus_name(std::string_view identifier);
// "a.b-c.d" -> "/a/b_c/d/SingleInstance": object paths allow no '.' or '-'.
std::string single_instance_object_path(std::string_view identifier);

}  // namespace vorpin
