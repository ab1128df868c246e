#include "core/files/working_folder.hpp"

#include <vector>

#include "core/files/protected_names.hpp"
#include "core/files/real_path.hpp"
#include "core/files/text_case.hpp"
#include "core/host/command_error.hpp"
#include "core/net/unicode_text.hpp"
#include "platform/os_error.hpp"

namespace tovira {
namespace {

constexpr const char* kLeaves = "Esa ruta sale de la carpeta de trabajo";
constexpr const char* kProtected = "Ese archivo está protegido: Tovira no lo abre";

std::vector<std::string> split_components(std::string_view rel) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : rel) {
    if (c == '/' || c == '\\') {
      parts.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  parts.push_back(std::move(current));
  return parts;
}

bool is_drive_prefix(const std::string& name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// The plain names of `rel`, in order; throws for anything else.
std::vector<std::string> plain_names(const std::string& rel) {
  std::string_view text = trim_unicode_space(rel);
  while (!text.empty() && (text.front() == '/' || text.front() == '\\')) text.remove_prefix(1);
  std::vector<std::string> names;
  for (std::string& part : split_components(text)) {
    if (part.empty() || part == ".") continue;
    // A NUL would cut the name short at the system call, past every check.
    if (part == ".." || part.find('\0') != std::string::npos ||
        (names.empty() && is_drive_prefix(part))) {
      throw CommandError(kLeaves);
    }
    if (is_protected_name(part)) throw CommandError(kProtected);
    names.push_back(std::move(part));
  }
  return names;
}

// The names of `path` below `root`, or false when it is not below it.
bool names_below(const std::filesystem::path& root, const std::filesystem::path& path,
                 std::vector<std::string>& below) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == path.end() || *p != *r) return false;
  }
  for (; p != path.end(); ++p) below.push_back(p->string());
  return true;
}

}  // namespace

std::filesystem::path resolve_root(const std::string& root) {
  std::error_code ec;
  std::filesystem::path canonical;
  if (!root.empty() && root.find('\0') == std::string::npos) {
    canonical = std::filesystem::canonical(root, ec);
  }
  if (canonical.empty() || ec) throw CommandError("La carpeta de trabajo ya no existe");
  return canonical;
}

Target confine(const std::filesystem::path& root, const std::string& rel) {
  std::vector<std::string> names = plain_names(rel);
  Target target;
  std::filesystem::path joined = root;
  for (const std::string& name : names) {
    joined /= name;
    if (!target.display.empty()) target.display += '/';
    target.display += name;
  }
  target.name = names.empty() ? "" : names.back();
  std::error_code ec;
  target.real = resolve_real_path(joined, ec);
  if (ec) throw CommandError(os_error_text(ec));
  std::vector<std::string> below;
  if (!names_below(root, target.real, below)) throw CommandError(kLeaves);
  // A link inside the folder may lead to a protected name inside it too.
  for (const std::string& name : below) {
    if (is_protected_name(name)) throw CommandError(kProtected);
  }
  return target;
}

}  // namespace tovira
