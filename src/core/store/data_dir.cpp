#include "core/store/data_dir.hpp"

#include <vector>

#include "core/host/command_error.hpp"
#include "core/json/json_depth.hpp"
#include "core/store/file_io.hpp"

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

std::filesystem::path config_file(const Environment& env) {
  return env.config_dir / "config.json";
}

std::filesystem::path resolve_data_dir(const Environment& env) {
  // The parser refuses ill-formed UTF-8, so text that is not UTF-8 falls
  // back to the default like any other damage.
  if (auto text = read_whole_file(config_file(env))) {
    json config = parse_outside_json(*text);
    if (config.is_object()) {
      auto it = config.find("data_dir");
      if (it != config.end() && it->is_string()) return it->get<std::string>();
    }
  }
  return env.default_data_dir;
}

void set_data_dir(const Environment& env, const std::string& dir) {
  create_folders(dir);
  create_folders(env.config_dir);
  // Replaced atomically, so a failure part-way leaves the old choice intact
  // instead of a damaged file that would silently mean the default folder.
  replace_file_atomically(config_file(env), to_compact(json{{"data_dir", dir}}));
}

std::filesystem::path safe_join(const std::filesystem::path& base, const std::string& rel) {
  if (rel.empty()) return base;
  std::vector<std::string> names = split_names(rel);
  if (names.front().empty() || names.front() == "." || is_drive_prefix(names.front())) refuse();
  std::filesystem::path joined = base;
  for (const std::string& name : names) {
    // A NUL would cut the path short where the system reads it, and could
    // turn a name such as "..\0x" into "..".
    if (name == ".." || name.find('\0') != std::string::npos) refuse();
    if (name.empty() || name == ".") continue;
    joined /= name;
  }
  return joined;
}

}  // namespace tovira
