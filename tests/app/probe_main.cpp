// The window app with a test page in place of index.html and a few test
// commands, for the tests under Xvfb. Not part of the shipped program.
#include "app/app.hpp"
#include "core/host/command_table.hpp"
#include "probe_commands.hpp"

int main(int argc, char** argv) {
  tovira::Registry registry = tovira::build_registry();
  tovira::probe::add_probe_commands(registry);
  return tovira::app::run_app(argc, argv,
                              {tovira::app::embedded_pages(), std::move(registry), true});
}
