/*
 * Builds the top-level window around the web view and returns it without showing it, which is left
 * to the caller.
 */
#include "app/main_window.hpp"

#include "platform/identity.hpp"

namespace tovira::app {

GtkWidget* make_main_window(WebKitWebView* view) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window, "main");
  gtk_window_set_title(GTK_WINDOW(window), identity::kProductName);
  // The installed icon theme holds the icon under the application id.
  gtk_window_set_icon_name(GTK_WINDOW(window), identity::kIdentifier);
  gtk_window_set_default_size(GTK_WINDOW(window), 1320, 840);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  // GDK_HINT_MIN_SIZE tells GTK to read only the two minimum fields, so the zeros in the rest of
  // the struct set no limit.
  GdkGeometry minimum{};
  minimum.min_width = 900;
  minimum.min_height = 600;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &minimum, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // Tied to destruction, so destroying the window from code ends the main loop too.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  return window;
}

}  // namespace tovira::app
