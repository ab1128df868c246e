#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace tovira::test {

struct ArchiveItem {
  enum class Kind { kFile, kFolder, kSymlink };
  std::string path;
  Kind kind = Kind::kFile;
  std::string content;  // a file's bytes, or a link's target
};

enum class ArchiveFormat { kZip, kTar };

// Writes the items, in order and exactly as named, into a new archive file.
void build_archive(const std::filesystem::path& file, ArchiveFormat format,
                   const std::vector<ArchiveItem>& items);
// The same archive as bytes in memory (zip entries are deflated).
std::string archive_bytes(ArchiveFormat format, const std::vector<ArchiveItem>& items);

}  // namespace tovira::test
