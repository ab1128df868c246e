#include "core/files/backups.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/file_io.hpp"
#include "core/files/folder_reader.hpp"
#include "core/store/data_dir.hpp"
#include "core/store/file_io.hpp"

namespace tovira {
namespace {

constexpr std::chrono::seconds kMaxAge{2'592'000};  // 30 days

std::chrono::system_clock::time_point modified_time(const struct stat& info) {
  using namespace std::chrono;
  auto since_epoch = seconds(info.st_mtim.tv_sec) + nanoseconds(info.st_mtim.tv_nsec);
  return system_clock::time_point(duration_cast<system_clock::duration>(since_epoch));
}

}  // namespace

std::filesystem::path copies_folder(const Environment& env) {
  return resolve_data_dir(env) / "copias";
}

std::string make_backup(const std::filesystem::path& file, const std::string& name,
                        const std::filesystem::path& copies) {
  create_folders(copies);
  std::string backup = std::to_string(now_ms()) + "-" + name;
  std::filesystem::path copy = copies / backup;
  copy_file_over(file, copy);
  if (::utimensat(AT_FDCWD, copy.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) != 0) {
    fail_with_os_error(errno);
  }
  return backup;
}

void prune_backups(const std::filesystem::path& copies, std::chrono::system_clock::time_point now) {
  // Through "." so that a data directory reached by a link is still pruned.
  std::optional<FolderReader> reader = FolderReader::open(AT_FDCWD, (copies / ".").c_str());
  if (!reader) return;
  while (std::optional<FolderEntry> entry = reader->next()) {
    struct stat info {};
    if (::fstatat(reader->fd(), entry->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    auto modified = modified_time(info);
    if (now < modified || now - modified <= kMaxAge) continue;
    // unlinkat without AT_REMOVEDIR refuses folders, which must stay.
    ::unlinkat(reader->fd(), entry->name.c_str(), 0);
  }
}

}  // namespace tovira
