#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tovira::app {

// The one window, "Tovira": 1320 x 840 logical pixels, at least 900 x 600,
// centred, resizable, with the system's frame. Closing it quits the loop.
GtkWidget* make_main_window(WebKitWebView* view);

}  // namespace tovira::app
