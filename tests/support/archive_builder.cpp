/*
 * Builds zip or tar archives in memory with libarchive, which hands its output block by block to
 * append_block to collect in a string. The file variant writes that same string to disk. Paths and
 * link targets are passed on unchanged, duplicates included.
 */
#include "support/archive_builder.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

#include "support/temp_dir.hpp"

namespace tovira::test {

namespace {

// Returning the full size tells libarchive that the whole block was taken.
la_ssize_t append_block(archive*, void* out, const void* block, size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(block), size);
  return static_cast<la_ssize_t>(size);
}

}  // namespace

void build_archive(const std::filesystem::path& file, ArchiveFormat format,
                   const std::vector<ArchiveItem>& items) {
  write_file(file, archive_bytes(format, items));
}

std::string archive_bytes(ArchiveFormat format, const std::vector<ArchiveItem>& items) {
  std::string out;
  archive* writer = archive_write_new();
  if (format == ArchiveFormat::kZip) {
    archive_write_set_format_zip(writer);
  } else {
    archive_write_set_format_pax_restricted(writer);
  }
  // Leaves the last block unpadded, so the string ends where the archive does.
  archive_write_set_bytes_in_last_block(writer, 1);
  if (archive_write_open(writer, &out, nullptr, append_block, nullptr) != ARCHIVE_OK) {
    archive_write_free(writer);
    throw std::runtime_error("cannot start an archive");
  }
  for (const ArchiveItem& item : items) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.path.c_str());
    switch (item.kind) {
      case ArchiveItem::Kind::kFile:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The size goes into the header, which is written before the data, so it has to be set
        // here.
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        break;
      case ArchiveItem::Kind::kFolder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        archive_entry_set_perm(entry, 0755);
        break;
      case ArchiveItem::Kind::kSymlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_perm(entry, 0777);
        archive_entry_set_symlink(entry, item.content.c_str());
        break;
    }
    archive_write_header(writer, entry);
    if (item.kind == ArchiveItem::Kind::kFile && !item.content.empty()) {
      archive_write_data(writer, item.content.data(), item.content.size());
    }
    archive_entry_free(entry);
  }
  // Closing sends the rest of the archive to out, so it must come before out is returned.
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

}  // namespace tovira::test
