/*
 * Keeps copies of files in one folder, reads them back and deletes old ones. The name make_backup
 * returns is the one read_backup takes, so a caller has to hold on to it to restore the copy. Age
 * is judged by the copy's modification time, not by the milliseconds in its name, which is why a
 * new copy is dated explicitly.
 */
#include "core/files/backups.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/file_io.hpp"
#include "core/files/folder_reader.hpp"
#include "core/host/command_error.hpp"
#include "core/store/data_dir.hpp"
#include "core/store/file_io.hpp"
#include "platform/beneath.hpp"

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

UniqueFd open_copies_folder(const std::filesystem::path& copies) {
  create_folders(copies);
  UniqueFd folder(::open(copies.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) fail_with_os_error(errno);
  return folder;
}

std::string make_backup(int source, const std::string& name, const std::filesystem::path& copies) {
  struct stat info {};
  if (::fstat(source, &info) != 0) fail_with_os_error(errno);
  // Reading starts at the descriptor's current position and leaves it at the end, so the source
  // must be at its start to be copied whole. It is read before the copy is created, so a failed
  // read leaves no empty backup behind.
  std::optional<std::string> bytes = read_to_end(source);
  if (!bytes) fail_with_os_error(errno);
  UniqueFd folder = open_copies_folder(copies);
  std::string backup = std::to_string(now_ms()) + "-" + name;
  UniqueFd copy = create_or_truncate_at(folder.get(), backup, info.st_mode & 07777);
  write_all(copy.get(), *bytes);
  // The mode given at creation is reduced by the umask: 0664 under a umask of 022 arrives as 0644,
  // and fchmod restores 0664. The null times set both dates to now.
  if (::fchmod(copy.get(), info.st_mode & 07777) != 0 || ::futimens(copy.get(), nullptr) != 0) {
    fail_with_os_error(errno);
  }
  close_checked(copy);
  return backup;
}

Backup read_backup(const std::filesystem::path& copies, const std::string& name) {
  safe_join(copies, name);  // refuses what is not a plain relative name
  UniqueFd folder(::open(copies.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) fail_with_os_error(errno);
  // O_NONBLOCK keeps the open from waiting on a pipe, and O_NOCTTY keeps a terminal from becoming
  // the process's controlling one.
  UniqueFd file(platform::open_beneath(folder.get(), name, O_RDONLY | O_NONBLOCK | O_NOCTTY));
  if (!file && errno == EXDEV) throw CommandError("Ruta no permitida");
  if (!file) fail_with_os_error(errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) fail_with_os_error(errno);
  std::optional<std::string> bytes = read_to_end(file.get());
  if (!bytes) fail_with_os_error(errno);
  return {std::move(*bytes), static_cast<mode_t>(info.st_mode & 07777)};
}

void prune_backups(const std::filesystem::path& copies, std::chrono::system_clock::time_point now) {
  // Through "." so that a data directory reached by a link is still pruned.
  std::optional<FolderReader> reader = FolderReader::open(AT_FDCWD, (copies / ".").c_str());
  if (!reader) return;
  while (std::optional<FolderEntry> entry = reader->next()) {
    struct stat info {};
    // Without following links, a link is judged by its own date, and the deletion below removes
    // the link rather than its target.
    if (::fstatat(reader->fd(), entry->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    auto modified = modified_time(info);
    // A file exactly 30 days old stays. With now at day 40, one modified at day 10 is kept and one
    // modified a second earlier is deleted.
    if (now < modified || now - modified <= kMaxAge) continue;
    // unlinkat without AT_REMOVEDIR refuses folders, which must stay.
    ::unlinkat(reader->fd(), entry->name.c_str(), 0);
  }
}

}  // namespace tovira
