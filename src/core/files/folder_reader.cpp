#include "core/files/folder_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace tovira {

std::optional<FolderReader> FolderReader::open(int dir_fd, const char* name) {
  int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return std::nullopt;
  }
  return FolderReader(dir);
}

FolderReader::~FolderReader() {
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
