#pragma once
#include <span>
#include <string>
#include <vector>

#include "app/embedded_pages.hpp"
#include "core/host/environment.hpp"
#include "core/host/registry.hpp"

namespace tovira::app {

struct AppSetup {
  std::span<const EmbeddedFile> pages;  // must hold "/index.html"
  Registry registry;
  // Tests give the page a fake microphone; the program uses the real one.
  bool mock_capture_devices = false;
  // Tests send the cloud addresses to stand-ins on loopback.
  std::vector<Route> routes{};
  // Tests drive the page with a script run after the page's own scripts.
  std::string driver_script{};
};

// Opens the window on the embedded index.html and runs until it is closed.
// Without a display it ends at once with "no pude abrir Tovira" on stderr
// and a non-zero exit code. Returns only on failure: closing the window
// ends the process without waiting for running tasks.
int run_app(int argc, char** argv, AppSetup setup);

}  // namespace tovira::app
