// The baseline the shell is compared with: one window, one web view in the
// default context, the page it is given (an address or a file). Nothing the shell adds.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s ADDRESS-OR-FILE\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  g_autoptr(GFile) page = g_file_new_for_commandline_arg(argv[1]);
  g_autofree char* uri = g_file_get_uri(page);

  // Toplevels are owned by GTK; the view by the window that contains it.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
