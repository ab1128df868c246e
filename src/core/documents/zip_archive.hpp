#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/documents/limits.hpp"

namespace tovira::documents {

// A zip container held in memory (DOCX, ODT, EPUB). Entries are unpacked
// into memory on request, never onto the disk. What is unpacked is counted
// as it comes out, whatever sizes the archive declares, against the limits:
// past them the archive is refused as a zip bomb. An archive that cannot be
// read is "damaged".
class ZipArchive {
 public:
  // Reads the list of entries; throws CommandError (damaged, or more
  // entries than the limit).
  ZipArchive(std::string_view bytes, const Limits& limits);

  const std::vector<std::string>& names() const { return names_; }
  bool has(const std::string& name) const;
  // The entry's bytes, or nothing when there is no such entry. Throws
  // CommandError when it cannot be unpacked or the unpacked total passes
  // the limit.
  std::optional<std::string> read(const std::string& name);

 private:
  std::string_view bytes_;
  std::uint64_t budget_;  // bytes that may still be unpacked
  std::vector<std::string> names_;
};

}  // namespace tovira::documents
