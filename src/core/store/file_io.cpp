/*
 * Reads, overwrites and atomically replaces local files over POSIX descriptors, turning failed
 * writes and folder creation into CommandErrors while a failed read is just an empty optional.
 * Atomic replacement builds the new content in a sibling file, and its order matters: write,
 * flush, close, rename, then flush the folder that holds the name. Open descriptors sit in
 * UniqueFd guards so that an exception at any step still closes them.
 */
#include "core/store/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/host/command_error.hpp"
#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace tovira {
namespace {

[[noreturn]] void fail_with_os_error(int code) {
  throw CommandError(os_error_text(code));
}

platform::UniqueFd open_for_writing(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail_with_os_error(errno);
  return platform::UniqueFd(fd);
}

// Some file systems cannot flush a folder; the rename has happened by then,
// so such a refusal is not worth failing the write for.
void sync_folder(const std::filesystem::path& folder) {
  // A bare name such as "x.json" has an empty parent path, which open would reject, so "." stands
  // for the current folder.
  std::filesystem::path target = folder.empty() ? std::filesystem::path(".") : folder;
  int fd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::optional<std::string> read_whole_file(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  platform::UniqueFd guard(fd);
  struct stat info {};
  // Checked on the open descriptor rather than the path, so the file tested is the very one read
  // below.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return content;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    content.append(buffer, static_cast<size_t>(n));
  }
}

void overwrite_file(const std::filesystem::path& file, std::string_view bytes) {
  platform::UniqueFd fd = open_for_writing(file);
  if (int code = platform::write_fully(fd.get(), bytes)) fail_with_os_error(code);
  // Closed explicitly because some file systems report a failed write only here, and a destructor
  // could not pass that on.
  if (int code = fd.close_now()) fail_with_os_error(code);
}

void create_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw CommandError(os_error_text(ec));
}

std::filesystem::path temporary_sibling(const std::filesystem::path& target) {
  std::filesystem::path sibling = target;
  // Staying in the target's folder keeps the later rename within one file system; "x.tmp" itself
  // becomes "x.tmp.tmp".
  sibling.replace_extension("tmp");
  // A target that already ends in .tmp must not be truncated in place.
  if (sibling == target) sibling += ".tmp";
  return sibling;
}

void replace_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  std::filesystem::path sibling = temporary_sibling(target);
  {
    platform::UniqueFd fd = open_for_writing(sibling);
    if (int code = platform::write_fully(fd.get(), bytes)) fail_with_os_error(code);
    // Without this flush the rename could reach the disk before the data, leaving an empty or
    // partial document after a crash.
    if (::fsync(fd.get()) != 0) fail_with_os_error(errno);
    if (int code = fd.close_now()) fail_with_os_error(code);
  }
  if (std::rename(sibling.c_str(), target.c_str()) != 0) fail_with_os_error(errno);
  sync_folder(target.parent_path());
}

}  // namespace tovira
