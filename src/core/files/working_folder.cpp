/*
 * Keeps file access inside the working folder by checking twice. confine judges the text of a path
 * before anything is opened; open_inside then opens it relative to the folder's descriptor and has
 * located_below judge the real path of what was opened. The second check is needed because links
 * can lead somewhere the text does not show.
 */
#include "core/files/working_folder.hpp"

#include <fcntl.h>

#include <cerrno>

#include "core/files/protected_names.hpp"
#include "core/files/relative_path.hpp"
#include "core/host/command_error.hpp"
#include "platform/beneath.hpp"

namespace tovira {
namespace {

constexpr const char* kProtected = "Ese archivo está protegido: Tovira no lo abre";

[[noreturn]] void fail_protected() {
  throw CommandError(kProtected);
}

// The part of `path` below `folder`, or false when it is not below it.
bool below(const std::string& folder, const std::string& path, std::string_view& rest) {
  // "/" becomes an empty prefix so that what remains starts with a slash, as it does for any other
  // folder.
  std::string_view prefix = folder == "/" ? std::string_view() : std::string_view(folder);
  if (!std::string_view(path).starts_with(prefix)) return false;
  rest = std::string_view(path).substr(prefix.size());
  if (rest.empty()) return true;
  // A shared prefix is not enough: for folder "/a/b", the path "/a/bc/x" leaves "c/x" and is
  // refused.
  if (rest.front() != '/') return false;
  rest.remove_prefix(1);
  return true;
}

// Judges each name on the way down, so a file under a protected folder is refused too.
void refuse_protected_names(std::string_view rest) {
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    if (is_protected_name(rest.substr(0, slash))) fail_protected();
    if (slash == std::string_view::npos) return;
    rest.remove_prefix(slash + 1);
  }
}

}  // namespace

void fail_leaves() {
  throw CommandError("Esa ruta sale de la carpeta de trabajo");
}

WorkingFolder::WorkingFolder(const std::string& root) {
  // c_str() would end at an embedded NUL and open a shorter path than the one given.
  if (!root.empty() && root.find('\0') == std::string::npos) {
    fd_ = UniqueFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (!fd_) throw CommandError("La carpeta de trabajo ya no existe");
  std::optional<std::string> real = platform::descriptor_path(fd_.get());
  if (!real) fail_with_os_error(errno);
  real_ = std::move(*real);
}

Target confine(const std::string& rel) {
  RelativePath path = normalise_relative_path(rel);
  if (path.verdict == RelativePath::Verdict::kLeaves) fail_leaves();
  if (path.verdict == RelativePath::Verdict::kProtected) fail_protected();
  Target target;
  for (const std::string& name : path.names) {
    if (!target.display.empty()) target.display += '/';
    target.display += name;
  }
  // Copied before the names are moved out below.
  target.name = path.names.empty() ? "" : path.names.back();
  target.names = std::move(path.names);
  return target;
}

std::string located_inside(const WorkingFolder& folder, int fd) {
  return located_below(folder.real(), fd);
}

std::string located_below(const std::string& above, int fd) {
  std::optional<std::string> real = platform::descriptor_path(fd);
  if (!real) fail_with_os_error(errno);
  std::string_view rest;
  if (!below(above, *real, rest)) fail_leaves();
  // A link inside the folder may lead to a protected name inside it too.
  refuse_protected_names(rest);
  // rest points into the local real, so the caller gets a copy.
  return std::string(rest);
}

UniqueFd open_inside(const WorkingFolder& folder, const std::string& rel, int flags, mode_t mode) {
  UniqueFd fd(platform::open_beneath(folder.fd(), rel, flags, mode));
  if (!fd) {
    if (errno == EXDEV) fail_leaves();
    return fd;
  }
  // Called for its checks alone, which throw; the path it returns is not needed.
  located_inside(folder, fd.get());
  return fd;
}

}  // namespace tovira
