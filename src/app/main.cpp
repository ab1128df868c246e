// Tovira: the window app.
#include <glib.h>

#include "app/app.hpp"
#include "core/host/command_table.hpp"
#include "platform/identity.hpp"
#include "platform/malloc_arenas.hpp"

int main(int argc, char** argv) {
  // First, before any thread exists: glibc gives every thread that
  // allocates an arena of its own (up to eight per core), and each keeps
  // its freed memory. This process's threads mostly wait on the network and
  // the disk, so one arena costs them nothing; WebKit's processes paint on
  // several threads at once and keep two.
  tovira::platform::cap_malloc_arenas(1, 2);
  // Set before GTK starts, which otherwise names the program after argv[0]:
  // the application id becomes the window's WM_CLASS and Wayland app id, so
  // desktops match the window with the menu entry; the readable name labels
  // the microphone stream in the sound mixer.
  g_set_prgname(tovira::identity::kIdentifier);
  g_set_application_name(tovira::identity::kProductName);
  return tovira::app::run_app(argc, argv,
                              {tovira::app::embedded_pages(), tovira::build_registry()});
}
