/*
 * Works out the folders the app uses from environment variables, the user database and /proc. An
 * environment variable that is set but empty counts as unset throughout. The functions only
 * compute paths and create nothing.
 */
#include "platform/system_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/identity.hpp"

namespace tovira::platform {
namespace {

// HOME wins over the user database, so a user can redirect the app; an empty path means neither
// gave a home.
std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

}  // namespace

std::filesystem::path config_dir() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (auto home = home_dir(); !home.empty()) {
    base = home / ".config";
  } else {
    std::error_code ec;
    base = std::filesystem::current_path(ec);
  }
  return base / identity::kIdentifier;
}

std::filesystem::path default_data_dir() {
  return home_dir() / "tovira-modelos" / "datos";
}

std::filesystem::path temp_dir() {
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) return tmp;
  return "/tmp";
}

std::filesystem::path program_folder() {
  std::error_code ec;
  // On Linux this link leads to the running executable itself, whatever argv[0] or the current
  // directory say.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

}  // namespace tovira::platform
