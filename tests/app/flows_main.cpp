// The window app with its real page and commands, for checks of whole
// features in the real window: cloud addresses go to stand-ins
// (--route PREFIX=URL), scripts given with --driver FILE run in the page
// after its own and report through the test commands, and the microphone is
// WebKit's mock device. Not part of the shipped program.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "core/host/command_table.hpp"
#include "probe_commands.hpp"

namespace {

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out += text.str();
  out += '\n';
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  tovira::app::AppSetup setup{tovira::app::embedded_pages(), tovira::build_registry(), true};
  tovira::probe::add_probe_commands(setup.registry);
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    bool has_value = i + 1 < argc;
    if (option == "--route" && has_value) {
      std::string value = argv[++i];
      auto eq = value.find('=');
      if (eq == std::string::npos) {
        std::cerr << "--route espera PREFIJO=URL\n";
        return 2;
      }
      setup.routes.push_back({value.substr(0, eq), value.substr(eq + 1)});
    } else if (option == "--driver" && has_value) {
      if (!read_file(argv[++i], setup.driver_script)) {
        std::cerr << "no pude leer " << argv[i] << "\n";
        return 2;
      }
    } else {
      rest.push_back(argv[i]);
    }
  }
  int rest_count = static_cast<int>(rest.size());
  rest.push_back(nullptr);
  return tovira::app::run_app(rest_count, rest.data(), std::move(setup));
}
