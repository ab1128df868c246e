// Tovira: the window app.
#include "app/app.hpp"
#include "core/host/command_table.hpp"

int main(int argc, char** argv) {
  return tovira::app::run_app(argc, argv,
                              {tovira::app::embedded_pages(), tovira::build_registry()});
}
