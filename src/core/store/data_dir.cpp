#include "core/store/data_dir.hpp"

#include <fstream>
#include <sstream>
#include <vector>

#include "core/host/command_error.hpp"
#include "core/json.hpp"

namespace tovira {
namespace {

std::vector<std::string> split_names(const std::string& rel) {
  std::vector<std::string> names;
  std::string current;
  for (char c : rel) {
    if (c == '/' || c == '\\') {
      names.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  names.push_back(current);
  return names;
}

bool is_drive_prefix(const std::string& name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

[[noreturn]] void refuse() {
  throw CommandError("Ruta no permitida");
}

}  // namespace

std::filesystem::path resolve_data_dir(const Environment& env) {
  std::ifstream in(env.config_dir / "config.json", std::ios::binary);
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    json config = json::parse(text.str(), nullptr, false);
    if (config.is_object()) {
      auto it = config.find("data_dir");
      if (it != config.end() && it->is_string()) return it->get<std::string>();
    }
  }
  return env.default_data_dir;
}

std::filesystem::path safe_join(const std::filesystem::path& base, const std::string& rel) {
  if (rel.empty()) return base;
  std::vector<std::string> names = split_names(rel);
  if (names.front().empty() || names.front() == "." || is_drive_prefix(names.front())) refuse();
  std::filesystem::path joined = base;
  for (const std::string& name : names) {
    if (name == "..") refuse();
    if (name.empty() || name == ".") continue;
    joined /= name;
  }
  return joined;
}

}  // namespace tovira
