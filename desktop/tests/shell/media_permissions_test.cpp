#include "shell/media_permissions.h"

#include <gtest/gtest.h>

namespace vorpin {
namespace {

TEST(MediaPermissions, OnlyThePrivateOriginGetsCameraAndMicrophone) {
  using K = PermissionKind;
  using A = PermissionAnswer;
  struct Case {
    std::string page;
    K kind;
    A answer;
  } cases[] = {
      {"vorpin-app://localhost/index.html", K::camera, A::allow},
      {"vorpin-app://localhost/call?m=1", K::microphone, A::allow},
      {"vorpin-app://localhost:8080/", K::camera_and_microphone, A::allow},
      {"vorpin-app://localhost/", K::geolocation, A::unhandled},
      {"vorpin-app://localhost/", K::notifications, A::unhandled},
      {"vorpin-app://localhost/", K::display, A::unhandled},
      {"vorpin-app://localhost/", K::other, A::unhandled},
      // The http alias is never served by the web view: whatever answers it is not ours.
      {"http://vorpin-app.localhost/", K::camera_and_microphone, A::unhandled},
      {"vorpin-app://localhost.example.com/", K::camera, A::unhandled},
      {"vorpin-app://other/", K::camera, A::unhandled},
      {"https://example.com/", K::camera, A::unhandled},
      {"http://127.0.0.1:8000/page.html", K::microphone, A::unhandled},
      {"blob:vorpin-app://localhost/1234", K::camera, A::unhandled},
      {"", K::camera, A::deny},
      {"", K::geolocation, A::deny},
      {"not a url", K::microphone, A::deny},
      {"not a url", K::notifications, A::deny},
  };
  for (const Case& c : cases) EXPECT_EQ(request(c.page, c.kind), c.answer) << c.page << " " << int(c.kind);
}

}  // namespace
}  // namespace vorpin
