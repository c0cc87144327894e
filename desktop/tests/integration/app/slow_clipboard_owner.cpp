// Owns the clipboard with a small picture and answers each request for it only after
// a delay, as a busy program does: the reader's wait can then be seen from outside.
// usage: vorpin_test_slow_clipboard_owner DELAY_MS; prints "ready" once it owns it, and
// "asked" as each request for the picture comes in.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

namespace {

guint delay_ms = 0;

void answer(GtkClipboard*, GtkSelectionData* data, guint, gpointer) {
  std::printf("asked\n");
  std::fflush(stdout);
  g_usleep(static_cast<gulong>(delay_ms) * 1000);
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 8);
  gdk_pixbuf_fill(picture, 0x3366CCFF);
  gtk_selection_data_set_pixbuf(data, picture);
  g_object_unref(picture);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || !gtk_init_check(&argc, &argv)) return 2;
  delay_ms = static_cast<guint>(std::strtoul(argv[1], nullptr, 10));
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_image_targets(list, 0, TRUE);
  int count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), answer, nullptr, nullptr)) return 1;
  gtk_target_table_free(targets, count);
  gtk_target_list_unref(list);
  std::printf("ready\n");
  std::fflush(stdout);
  gtk_main();
}
