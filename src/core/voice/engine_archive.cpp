/*
 * Unpacks an archive with libarchive in two passes over the same file. The first reads just the
 * headers and refuses the archive if any path, type or link target breaks the rules; the second
 * rewrites each path to lie under the destination and writes it to disk. Links already on disk can
 * only be judged during the second pass, so a refusal there leaves earlier entries in place.
 */
#include "core/voice/engine_archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovira {
namespace {

namespace fs = std::filesystem;

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;

Reader open_reader(const fs::path& file) {
  Reader reader(archive_read_new(), archive_read_free);
  archive_read_support_format_zip(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_read_support_filter_all(reader.get());
  // A null Reader signals the failure to callers; unique_ptr doesn't run its deleter on null.
  if (archive_read_open_filename(reader.get(), file.c_str(), 64 * 1024) != ARCHIVE_OK) {
    return Reader(nullptr, archive_read_free);
  }
  return reader;
}

// The plain names of a relative archive path; nothing for an absolute one or
// one with "..". "." and empty names are dropped.
std::optional<std::vector<std::string>> plain_names(const std::string& path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::vector<std::string> names;
  size_t start = 0;
  // The <= lets the empty piece after a trailing slash be visited and dropped. "bin/./lib//x"
  // gives bin, lib, x, while "./" gives an empty list, which is distinct from a refusal.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(start, end - start);
    if (name == "..") return std::nullopt;
    if (!name.empty() && name != ".") names.push_back(name);
    start = end + 1;
  }
  return names;
}

fs::path join(const fs::path& folder, const std::vector<std::string>& names) {
  fs::path joined = folder;
  for (const auto& name : names) joined /= name;
  return joined;
}

// A link target, read from the link's own folder, must stay inside the root.
bool link_stays_inside(const std::vector<std::string>& link_names, const std::string& target) {
  if (target.empty() || target.front() == '/') return false;
  // Counts the folders between the root and the link. For a/b/l it starts at 2, so "../../x" goes
  // 1, 0, 1 and passes, while "../../../x" reaches -1 and is refused. Testing at each step also
  // refuses a target that leaves the root and comes back.
  long depth = static_cast<long>(link_names.size()) - 1;
  size_t start = 0;
  while (start <= target.size()) {
    size_t end = target.find('/', start);
    if (end == std::string::npos) end = target.size();
    std::string name = target.substr(start, end - start);
    if (name == "..") {
      if (--depth < 0) return false;
    } else if (!name.empty() && name != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

bool entry_is_safe(archive_entry* entry) {
  const char* path = archive_entry_pathname(entry);
  auto names = plain_names(path ? path : "");
  if (!names) return false;
  // Handled before the file type, because a hard link names another archive path from the root,
  // not one relative to its own folder.
  if (const char* hardlink = archive_entry_hardlink(entry))
    return plain_names(hardlink).has_value();
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
      return true;
    case AE_IFLNK: {
      const char* target = archive_entry_symlink(entry);
      // With no names the entry is the root itself, which must not become a link.
      return !names->empty() && link_stays_inside(*names, target ? target : "");
    }
    default:
      return false;
  }
}

bool all_entries_safe(const fs::path& file) {
  Reader reader = open_reader(file);
  if (!reader) return false;
  archive_entry* entry = nullptr;
  int rc = ARCHIVE_OK;
  while ((rc = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
    if (!entry_is_safe(entry)) return false;
  }
  // Only a proper end of archive counts; a warning or read error also ends the loop, and refuses
  // the file.
  return rc == ARCHIVE_EOF;
}

// True when a folder between root and the entry is already a link: writing
// there could land outside root, whatever the link's own target said.
bool passes_through_link(const fs::path& root, const std::vector<std::string>& names) {
  fs::path at = root;
  // Stops short of the last name: for a/b/c it looks at root/a and root/a/b. A folder that doesn't
  // exist yet is not a link, so it passes.
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    at /= names[i];
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(at, ec))) return true;
  }
  return false;
}

// Passing each block's offset on keeps the holes of sparse files in the right place.
bool copy_data(archive* reader, archive* writer) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  int rc = ARCHIVE_OK;
  while ((rc = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK) {
    if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) return false;
  }
  return rc == ARCHIVE_EOF;
}

bool extract_entry(archive* reader, archive* writer, archive_entry* entry, const fs::path& root) {
  auto names = plain_names(archive_entry_pathname(entry));
  if (!names || names->empty()) return true;  // "./" and the like: nothing to write
  if (passes_through_link(root, *names)) return false;
  // Without the root in front, the disk writer would resolve the path against the process's
  // working folder.
  archive_entry_copy_pathname(entry, join(root, *names).c_str());
  if (const char* hardlink = archive_entry_hardlink(entry)) {
    auto target = plain_names(hardlink);
    if (!target || passes_through_link(root, *target)) return false;
    // Hard link targets need the same rewriting, or the link would be looked up outside the
    // destination.
    archive_entry_copy_hardlink(entry, join(root, *target).c_str());
  }
  if (archive_write_header(writer, entry) != ARCHIVE_OK) return false;
  if (archive_entry_size(entry) > 0 && !copy_data(reader, writer)) return false;
  return archive_write_finish_entry(writer) == ARCHIVE_OK;
}

}  // namespace

bool unpack_archive(const fs::path& file, const fs::path& folder) {
  if (!all_entries_safe(file)) return false;
  // The check consumed its reader, which only moves forward, so extraction opens the file again.
  Reader reader = open_reader(file);
  if (!reader) return false;
  Writer writer(archive_write_disk_new(), archive_write_free);
  // Paths are made absolute under folder here, so libarchive's own link check
  // would also look at the folders above it; passes_through_link covers the
  // part that the archive controls.
  archive_write_disk_set_options(writer.get(),
                                 ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  archive_entry* entry = nullptr;
  int rc = ARCHIVE_OK;
  while ((rc = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
    if (!extract_entry(reader.get(), writer.get(), entry, folder)) return false;
  }
  // Closing is part of the work: libarchive applies postponed folder permissions then, so its
  // failure counts too.
  return rc == ARCHIVE_EOF && archive_write_close(writer.get()) == ARCHIVE_OK;
}

}  // namespace tovira
