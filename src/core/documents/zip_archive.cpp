/*
 * Reads a zip archive in memory by streaming it from the start for each operation. The constructor
 * walks the headers once to collect the names and set the budget; read() opens a fresh reader,
 * walks to the wanted entry and copies it out in blocks. All reads of one object draw on the same
 * budget, so reading an entry twice charges it twice. The archive's bytes are viewed, not copied,
 * and must outlive the object.
 */
#include "core/documents/zip_archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>

#include "core/documents/messages.hpp"
#include "core/host/command_error.hpp"

namespace tovira::documents {
namespace {

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;

Reader open_zip(std::string_view bytes) {
  Reader reader(archive_read_new(), archive_read_free);
  archive_read_support_format_zip(reader.get());
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    throw CommandError(kDamaged);
  }
  return reader;
}

// With a ratio of 100, a floor of 1000 and a total of 5000, an archive of 4 bytes may unpack to
// 1000, one of 20 to 2000 and one of 80 to 5000.
std::uint64_t unpack_budget(std::string_view bytes, const Limits& limits) {
  std::uint64_t by_ratio = limits.unpack_ratio * bytes.size();
  return std::min(limits.unpack_total, std::max(limits.unpack_floor, by_ratio));
}

std::string entry_name(archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  return name ? name : "";
}

}  // namespace

ZipArchive::ZipArchive(std::string_view bytes, const Limits& limits)
    : bytes_(bytes), budget_(unpack_budget(bytes, limits)) {
  Reader reader = open_zip(bytes_);
  archive_entry* entry = nullptr;
  int rc = ARCHIVE_OK;
  while ((rc = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
    if (names_.size() >= limits.zip_entries) throw CommandError(kUnpackTooLarge);
    names_.push_back(entry_name(entry));
  }
  // The loop stops on any result but ARCHIVE_OK, so only a proper end of the archive is accepted
  // here.
  if (rc != ARCHIVE_EOF) throw CommandError(kDamaged);
}

bool ZipArchive::has(const std::string& name) const {
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

std::optional<std::string> ZipArchive::read(const std::string& name) {
  if (!has(name)) return std::nullopt;
  Reader reader = open_zip(bytes_);
  archive_entry* entry = nullptr;
  int rc = ARCHIVE_OK;
  while ((rc = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
    // Going on to the next header skips this entry's data. Among duplicate names the first one
    // wins.
    if (entry_name(entry) != name) continue;
    std::string out;
    char buffer[65536];
    for (;;) {
      la_ssize_t n = archive_read_data(reader.get(), buffer, sizeof buffer);
      if (n < 0) throw CommandError(kDamaged);
      if (n == 0) return out;
      // Compared before subtracting, because the unsigned budget would wrap around. A block that
      // uses it up exactly still passes.
      if (static_cast<std::uint64_t>(n) > budget_) throw CommandError(kUnpackTooLarge);
      budget_ -= static_cast<std::uint64_t>(n);
      out.append(buffer, static_cast<size_t>(n));
    }
  }
  throw CommandError(kDamaged);
}

}  // namespace tovira::documents
