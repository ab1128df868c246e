// The baseline of the memory benchmark: the same embedded page in a bare
// WebKitGTK window with the app's web settings, window and page scheme, but
// no command registry, page bridge or key store. Prints nothing; closing
// the window ends it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/embedded_pages.hpp"
#include "app/main_window.hpp"
#include "app/page_scheme.hpp"
#include "app/web_settings.hpp"

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 1;
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  tovira::app::register_page_scheme(context, tovira::app::embedded_pages());
  WebKitSettings* settings = tovira::app::make_web_settings(false);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  g_object_unref(settings);
  GtkWidget* window = tovira::app::make_main_window(view);
  webkit_web_view_load_uri(view, tovira::app::kStartPage);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
