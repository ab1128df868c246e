/*
 * Wraps a directory stream so that one owner closes it, and hands out its entries one by one. Both
 * ways of opening end in adopt(), and the position lives in the stream, so a reader goes through
 * the folder once.
 */
#include "core/files/folder_reader.hpp"

#include <fcntl.h>

#include <cstring>

namespace tovira {

std::optional<FolderReader> FolderReader::open(int dir_fd, const char* name) {
  return adopt(UniqueFd(::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
}

std::optional<FolderReader> FolderReader::adopt(UniqueFd fd) {
  if (!fd) return std::nullopt;
  // On success the stream owns the descriptor, hence the release below, which prevents a second
  // close. On failure the UniqueFd still owns and closes it.
  DIR* dir = ::fdopendir(fd.get());
  if (dir == nullptr) return std::nullopt;
  fd.release();
  return FolderReader(dir);
}

FolderReader::~FolderReader() {
  // A moved-from reader holds null and has nothing to close.
  if (dir_ != nullptr) ::closedir(dir_);
}

int FolderReader::fd() const {
  return ::dirfd(dir_);
}

std::optional<FolderEntry> FolderReader::next() {
  while (dirent* entry = ::readdir(dir_)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    return FolderEntry{entry->d_name, entry->d_type};
  }
  return std::nullopt;
}

}  // namespace tovira
