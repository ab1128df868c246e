/*
 * Lists one folder below the working folder as JSON. The relative path is confined first, the
 * folder is opened inside the root, and its entries are collected, sorted and converted. The limit
 * applies while collecting, before the sort, so in a larger folder the system's order decides
 * which entries appear.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "core/files/file_service.hpp"
#include "core/files/folder_reader.hpp"
#include "core/files/protected_names.hpp"
#include "core/files/working_folder.hpp"
#include "core/host/command_error.hpp"
#include "core/text/text_case.hpp"
#include "core/text/utf8.hpp"

namespace tovira {
namespace {

constexpr std::size_t kMaxEntries = 400;

struct Listed {
  std::string name;
  std::string sort_key;
  bool dir;
  std::int64_t size;
};

// Up to kMaxEntries readable, unprotected entries in the system's order;
// links are reported as what they are, never as the folder they lead to.
std::vector<Listed> collect_entries(FolderReader& reader) {
  std::vector<Listed> entries;
  while (entries.size() < kMaxEntries) {
    std::optional<FolderEntry> entry = reader.next();
    if (!entry) break;
    // Skipped entries do not count towards the limit.
    if (is_protected_name(entry->name)) continue;
    struct stat info {};
    // An entry that vanished since it was listed, or cannot be inspected, is left out without
    // failing the listing.
    if (::fstatat(reader.fd(), entry->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    bool dir = S_ISDIR(info.st_mode);
    // The raw name is needed for the lookup above; only the repaired one, valid as UTF-8, goes
    // into the JSON.
    std::string name = replace_invalid_utf8(entry->name);
    std::string key = lower_case(name);
    entries.push_back({std::move(name), std::move(key), dir, dir ? 0 : info.st_size});
  }
  return entries;
}

}  // namespace

json list_folder(const std::string& root, const std::string& rel) {
  WorkingFolder folder(root);
  Target target = confine(rel);
  // The flags do not demand a folder, so a regular file may open here; adopt() then refuses it,
  // and the error is the same as for a missing path.
  std::optional<FolderReader> reader =
      FolderReader::adopt(open_inside(folder, target.display, O_RDONLY | O_NONBLOCK | O_NOCTTY));
  if (!reader) throw CommandError("No existe esa carpeta");
  std::vector<Listed> entries = collect_entries(*reader);
  // File "b.txt", folder "Zeta" and file "A.txt" come out as "Zeta", "A.txt", "b.txt". Names with
  // equal keys, such as "a.txt" and "A.txt", keep the system's order because the sort is stable.
  std::stable_sort(entries.begin(), entries.end(), [](const Listed& a, const Listed& b) {
    if (a.dir != b.dir) return a.dir;
    return a.sort_key < b.sort_key;
  });
  json listed = json::array();
  for (const Listed& entry : entries) {
    listed.push_back({{"name", entry.name}, {"dir", entry.dir}, {"size", entry.size}});
  }
  return {{"path", target.display}, {"entries", std::move(listed)}};
}

}  // namespace tovira
