#pragma once
#include <dirent.h>

#include <optional>
#include <string>

#include "core/files/file_io.hpp"

namespace tovira {

// One name of a folder listing with the type the listing reports (DT_*).
struct FolderEntry {
  std::string name;
  unsigned char type;
};

// Reads a folder's names in the order the system lists them. The folder is
// opened without following a link in its last name.
class FolderReader {
 public:
  // nullopt (errno set) when `name` under dir_fd cannot be opened as a folder.
  static std::optional<FolderReader> open(int dir_fd, const char* name);
  // nullopt when `fd` is not an open folder; the reader owns it from now on.
  static std::optional<FolderReader> adopt(UniqueFd fd);
  ~FolderReader();
  FolderReader(FolderReader&& other) noexcept : dir_(other.dir_) { other.dir_ = nullptr; }
  FolderReader(const FolderReader&) = delete;
  FolderReader& operator=(const FolderReader&) = delete;
  FolderReader& operator=(FolderReader&&) = delete;

  // The folder's descriptor, for opening or inspecting its entries.
  int fd() const;
  // The next entry other than "." and "..", or nullopt at the end.
  std::optional<FolderEntry> next();

 private:
  explicit FolderReader(DIR* dir) : dir_(dir) {}
  DIR* dir_;
};

}  // namespace tovira
