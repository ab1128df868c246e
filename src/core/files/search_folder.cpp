#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "core/files/file_io.hpp"
#include "core/files/file_service.hpp"
#include "core/files/folder_reader.hpp"
#include "core/files/line_matcher.hpp"
#include "core/files/protected_names.hpp"
#include "core/files/working_folder.hpp"
#include "core/host/command_error.hpp"
#include "core/text/text_case.hpp"
#include "core/text/unicode_text.hpp"
#include "core/text/utf8.hpp"
#include "platform/beneath.hpp"

namespace tovira {
namespace {

constexpr std::size_t kMaxFiles = 6'000;
constexpr std::size_t kMaxMatches = 60;
constexpr off_t kMaxSearchedBytes = 1'048'576;  // 1 MiB
constexpr std::size_t kMaxMatchChars = 200;

struct PendingFolder {
  std::string rel;  // the names as the system has them, "/" between them
  std::string display;
};

unsigned char type_from_mode(mode_t mode) {
  if (S_ISDIR(mode)) return DT_DIR;
  if (S_ISREG(mode)) return DT_REG;
  if (S_ISLNK(mode)) return DT_LNK;
  return DT_UNKNOWN;
}

// One depth-first walk: folders on a stack, files counted and scanned in
// listing order until a limit ends the walk. Links are never followed: a
// folder is opened, and a file read, only through a name that is not one.
class FolderSearch {
 public:
  FolderSearch(const std::string& query) : needle_(lower_case(query)) {}

  bool query_is_blank() const { return trim_unicode_space(needle_).empty(); }

  void walk(const WorkingFolder& root) {
    std::vector<PendingFolder> stack{{"", ""}};
    while (!stack.empty()) {
      PendingFolder folder = std::move(stack.back());
      stack.pop_back();
      if (!visit(root, folder, stack)) return;
    }
  }

  json matches() const { return matches_; }
  std::size_t files_scanned() const { return files_; }

 private:
  // Returns false when a limit ends the whole walk.
  bool visit(const WorkingFolder& root, const PendingFolder& folder,
             std::vector<PendingFolder>& stack) {
    // Opened below the working folder, so a folder renamed or swapped for a
    // link since it was listed cannot take the walk outside.
    std::optional<FolderReader> reader = FolderReader::adopt(UniqueFd(platform::open_beneath(
        root.fd(), folder.rel, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK)));
    if (!reader) return true;
    while (std::optional<FolderEntry> entry = reader->next()) {
      if (entry->name.front() == '.' || is_protected_name(entry->name)) continue;
      unsigned char type = entry->type;
      if (type == DT_UNKNOWN) {
        struct stat info {};
        if (::fstatat(reader->fd(), entry->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = type_from_mode(info.st_mode);
      }
      std::string name = replace_invalid_utf8(entry->name);
      std::string display = folder.display.empty() ? name : folder.display + "/" + name;
      if (type == DT_DIR) {
        std::string rel = folder.rel.empty() ? entry->name : folder.rel + "/" + entry->name;
        stack.push_back({std::move(rel), std::move(display)});
        continue;
      }
      if (++files_ > kMaxFiles || matches_.size() >= kMaxMatches) return false;
      if (type == DT_REG) scan_file(reader->fd(), entry->name, display);
    }
    return true;
  }

  void scan_file(int dir_fd, const std::string& name, const std::string& display) {
    UniqueFd fd = open_for_reading(dir_fd, name.c_str());
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    if (info.st_size == 0 || info.st_size > kMaxSearchedBytes) return;
    std::optional<std::string> bytes = read_to_end(fd.get());
    if (!bytes || std::memchr(bytes->data(), '\0', bytes->size()) != nullptr) return;
    // Lower-casing repairs ill-formed bytes the way replace_invalid_utf8
    // does and keeps the lines, so only the lines reported need repairing.
    std::string lowered = lower_case(*bytes);
    for_each_matching_line(*bytes, lowered, needle_, [&](std::size_t line, std::string_view found) {
      std::string repaired = replace_invalid_utf8(found);
      std::string text(first_characters(trim_unicode_space(repaired), kMaxMatchChars));
      matches_.push_back({{"file", display}, {"line", line}, {"text", std::move(text)}});
      return matches_.size() < kMaxMatches;
    });
  }

  std::string needle_;
  json matches_ = json::array();
  std::size_t files_ = 0;
};

}  // namespace

json search_folder(const std::string& root, const std::string& query) {
  WorkingFolder folder(root);
  FolderSearch search(query);
  if (search.query_is_blank()) throw CommandError("Escribe qué buscar");
  search.walk(folder);
  return {
      {"query", query}, {"matches", search.matches()}, {"files_scanned", search.files_scanned()}};
}

}  // namespace tovira
