#include "framework/core/bus_names.h"

#include <gtest/gtest.h>

namespace vorpin {
namespace {

TEST(SingleInstanceBusNames, DeriveNameAndPathFromTheIdentifier) {
  struct Case {
    const char* identifier;
    const char* bus_name;
    const char* path;
  };
  for (const Case& c : {
           Case{"a.b-c.d", "a.b-c.d.SingleInstance", "/a/b_c/d/SingleInstance"},
           Case{"app.vorpin.desktop", "app.vorpin.desktop.SingleInstance", "/app/vorpin/desktop/SingleInstance"},
           Case{"my-app", "my-app.SingleInstance", "/my_app/SingleInstance"},
           Case{"a--b.c-", "a--b.c-.SingleInstance", "/a__b/c_/SingleInstance"},
           // Letters and underscores pass as they are; only '.' and '-' change.
           Case{"Org.Ex_1", "Org.Ex_1.SingleInstance", "/Org/Ex_1/SingleInstance"},
           // A leading dot already gives the leading slash, which is not doubled.
           Case{".a.b", ".a.b.SingleInstance", "/a/b/SingleInstance"},
       }) {
    EXPECT_EQ(single_instance_bus_name(c.identifier), c.bus_name) << c.identifier;
    EXPECT_EQ(single_instance_object_path(c.identifier), c.path) << c.identifier;
  }
}

}  // namespace
}  // namespace vorpin
