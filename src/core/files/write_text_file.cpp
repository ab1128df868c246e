#include <sys/stat.h>

#include <cerrno>

#include "core/files/backups.hpp"
#include "core/files/file_io.hpp"
#include "core/files/file_service.hpp"
#include "core/files/working_folder.hpp"
#include "core/host/command_error.hpp"
#include "core/store/data_dir.hpp"
#include "core/store/file_io.hpp"

namespace tovira {
namespace {

bool holds_regular_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Takes a file the write had created out of the folder, into the copies.
void withdraw_created_file(const Target& target, const std::filesystem::path& copies) {
  if (!holds_regular_file(target.real)) return;
  create_folders(copies);
  std::filesystem::path withdrawn =
      copies / (std::to_string(now_ms()) + "-deshecho-" + target.name);
  if (::rename(target.real.c_str(), withdrawn.c_str()) != 0) fail_with_os_error(errno);
}

}  // namespace

json write_text_file(const std::string& root, const std::string& rel, const std::string& content,
                     const std::filesystem::path& copies) {
  Target target = confine(resolve_root(root), rel);
  struct stat info {};
  bool exists = ::stat(target.real.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) throw CommandError("Ahí hay una carpeta, no un archivo");
  bool was_file = exists && S_ISREG(info.st_mode);
  json backup = nullptr;
  if (was_file) backup = make_backup(target.real, target.name, copies);
  create_folders(target.real.parent_path());
  write_whole_file(target.real, content);
  return {{"path", target.display}, {"created", !was_file}, {"backup", std::move(backup)}};
}

void undo_write(const std::string& root, const std::string& rel,
                const std::optional<std::string>& backup, const std::filesystem::path& copies) {
  Target target = confine(resolve_root(root), rel);
  if (!backup) {
    withdraw_created_file(target, copies);
    return;
  }
  copy_file_over(safe_join(copies, *backup), target.real);
}

}  // namespace tovira
