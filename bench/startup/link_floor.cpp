// What loading the shell's libraries costs by itself: a program that links GTK and
// WebKitGTK as the shell does and ends at once, run beside a second launch.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char**) {
  // Never taken; keeps both libraries needed by the executable.
  if (argc > 1000) return static_cast<int>(gtk_get_major_version() + webkit_get_major_version());
  return 0;
}
