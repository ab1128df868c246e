/*
 * Writes a zip or tar file with libarchive from a list of items, in the order given, so tests can
 * feed an unpacker whatever entries they like. Each item becomes a header and, for a file with
 * content, its data; the archive is complete once the writer has been closed.
 */
#include "archive_builder.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

namespace tovira::test {

// Paths and link targets are handed on without a check here, which lets a test ask for entries
// such as "../../../fuera.txt". The order of items matters too, since a link can come before an
// entry that passes through it.
void build_archive(const std::filesystem::path& file, ArchiveFormat format,
                   const std::vector<ArchiveItem>& items) {
  archive* writer = archive_write_new();
  if (format == ArchiveFormat::kZip) {
    archive_write_set_format_zip(writer);
  } else {
    archive_write_set_format_pax_restricted(writer);
  }
  if (archive_write_open_filename(writer, file.c_str()) != ARCHIVE_OK) {
    // The writer is freed by hand because nothing else would release it when the exception leaves.
    archive_write_free(writer);
    throw std::runtime_error("cannot create " + file.string());
  }
  for (const ArchiveItem& item : items) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.path.c_str());
    switch (item.kind) {
      case ArchiveItem::Kind::kFile:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The size belongs to the header, so it has to be known before the header is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        break;
      case ArchiveItem::Kind::kFolder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        archive_entry_set_perm(entry, 0755);
        break;
      case ArchiveItem::Kind::kSymlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_perm(entry, 0777);
        // For a link, content holds the target and no data follows the header.
        archive_entry_set_symlink(entry, item.content.c_str());
        break;
    }
    archive_write_header(writer, entry);
    if (item.kind == ArchiveItem::Kind::kFile && !item.content.empty()) {
      archive_write_data(writer, item.content.data(), item.content.size());
    }
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive, such as the zip's central directory, without which a
  // reader can't open it properly.
  archive_write_close(writer);
  archive_write_free(writer);
}

}  // namespace tovira::test
