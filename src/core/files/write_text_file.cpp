#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/files/backups.hpp"
#include "core/files/file_io.hpp"
#include "core/files/file_service.hpp"
#include "core/files/new_file.hpp"
#include "core/files/working_folder.hpp"
#include "core/host/command_error.hpp"

namespace tovira {
namespace {

constexpr int kOpenFlags = O_NONBLOCK | O_NOCTTY;

// The target is a folder: said as such, unless its name is protected.
[[noreturn]] void fail_folder(const WorkingFolder& folder, const Target& target) {
  open_inside(folder, target.display, O_PATH);
  throw CommandError("Ahí hay una carpeta, no un archivo");
}

// Only regular files are written: a pipe or a device is not a text file.
void require_regular_file(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) fail_with_os_error(errno);
  if (!S_ISREG(info.st_mode)) fail_with_os_error(EINVAL);
}

// Takes a file the write had created out of the folder, into the copies.
// The file is moved from where it really is, which a link inside the folder
// may make another place than the path names.
void withdraw_created_file(const WorkingFolder& folder, const Target& target,
                           const std::filesystem::path& copies) {
  UniqueFd file = open_inside(folder, target.display, O_PATH);
  struct stat info {};
  if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  std::string real = located_inside(folder, file.get());
  std::size_t slash = real.rfind('/');
  std::string parent_rel = slash == std::string::npos ? "" : real.substr(0, slash);
  std::string name = slash == std::string::npos ? real : real.substr(slash + 1);
  UniqueFd parent = open_inside(folder, parent_rel, O_PATH | O_DIRECTORY);
  struct stat there {};
  if (!parent || ::fstatat(parent.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) return;
  // Renamed or replaced meanwhile: what is there now is not the file written.
  if (there.st_dev != info.st_dev || there.st_ino != info.st_ino) return;
  UniqueFd into = open_copies_folder(copies);
  std::string withdrawn = std::to_string(now_ms()) + "-deshecho-" + target.name;
  if (::renameat(parent.get(), name.c_str(), into.get(), withdrawn.c_str()) != 0) {
    fail_with_os_error(errno);
  }
}

}  // namespace

json write_text_file(const std::string& root, const std::string& rel, const std::string& content,
                     const std::filesystem::path& copies) {
  WorkingFolder folder(root);
  Target target = confine(rel);
  UniqueFd file = open_inside(folder, target.display, O_RDWR | kOpenFlags);
  if (!file && errno == EISDIR) fail_folder(folder, target);
  if (!file && errno != ENOENT) fail_with_os_error(errno);
  bool was_file = static_cast<bool>(file);
  json backup = nullptr;
  if (was_file) {
    require_regular_file(file.get());
    backup = make_backup(file.get(), target.name, copies);
  } else {
    file = create_new_file(folder, target, O_RDWR | kOpenFlags);
  }
  replace_contents(file.get(), content);
  close_checked(file);
  return {{"path", target.display}, {"created", !was_file}, {"backup", std::move(backup)}};
}

void undo_write(const std::string& root, const std::string& rel,
                const std::optional<std::string>& backup, const std::filesystem::path& copies) {
  WorkingFolder folder(root);
  Target target = confine(rel);
  if (!backup) {
    withdraw_created_file(folder, target, copies);
    return;
  }
  Backup saved = read_backup(copies, *backup);
  UniqueFd file = open_inside(folder, target.display, O_WRONLY | kOpenFlags);
  if (!file && errno != ENOENT) fail_with_os_error(errno);
  if (file) {
    require_regular_file(file.get());
  } else {
    file = create_new_file(folder, target, O_WRONLY | kOpenFlags);
  }
  replace_contents(file.get(), saved.bytes);
  if (::fchmod(file.get(), saved.mode) != 0) fail_with_os_error(errno);
  close_checked(file);
}

}  // namespace tovira
