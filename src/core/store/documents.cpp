/*
 * Reads, writes, lists and deletes JSON documents in the data directory, and derives index lines
 * and totals from them. Relative paths go through safe_join before the disk is touched, so a
 * refused path throws with nothing changed. Reading treats a missing file and an unparsable one
 * alike, as no value.
 */
#include "core/store/documents.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/host/command_error.hpp"
#include "core/json/json_depth.hpp"
#include "core/store/data_dir.hpp"
#include "core/store/file_io.hpp"
#include "platform/os_error.hpp"

namespace tovira {

std::optional<json> read_json_file(const std::filesystem::path& file) {
  auto text = read_whole_file(file);
  if (!text) return std::nullopt;
  json value = parse_outside_json(*text);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

json read_document(const std::filesystem::path& data_dir, const std::string& rel) {
  // JSON null stands for a missing or damaged document as well as for one that holds null.
  return read_json_file(safe_join(data_dir, rel)).value_or(nullptr);
}

void write_document(const std::filesystem::path& data_dir, const std::string& rel,
                    const json& value) {
  std::filesystem::path target = safe_join(data_dir, rel);
  create_folders(target.parent_path());
  replace_file_atomically(target, to_compact(value));
}

json list_documents(const std::filesystem::path& data_dir, const std::string& dir) {
  std::filesystem::path folder = safe_join(data_dir, dir);
  json found = json::array();
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (it->path().extension() != ".json") continue;
    // Damaged files are left out, and the order is that of the directory listing.
    if (auto value = read_json_file(it->path())) found.push_back(std::move(*value));
  }
  return found;
}

void delete_document(const std::filesystem::path& data_dir, const std::string& rel) {
  std::filesystem::path target = safe_join(data_dir, rel);
  struct stat info {};
  // lstat looks at a link itself, so a dangling link is still deleted. A file that does not exist
  // is no error.
  if (::lstat(target.c_str(), &info) != 0) return;
  if (::unlink(target.c_str()) != 0) throw CommandError(os_error_text(errno));
}

json index_entry(const std::string& id, const json& doc) {
  auto field = [&](const char* key, json fallback) {
    auto it = doc.find(key);
    // The fallback serves a missing key only. A stored value of any type is passed on, which is
    // why list_trash tests the title again.
    return it == doc.end() ? fallback : *it;
  };
  return {{"id", id},
          {"title", field("title", "Sin título")},
          {"model", field("model", "")},
          {"updated", field("updated", 0)}};
}

SessionStats session_stats(const std::filesystem::path& data_dir) {
  SessionStats stats;
  std::error_code ec;
  std::filesystem::directory_iterator it(data_dir / "sesiones", ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code status_ec;
    // Links are not followed: a link or a folder adds to the count but not to the bytes.
    auto status = it->symlink_status(status_ec);
    if (status_ec) continue;
    ++stats.sessions;
    if (std::filesystem::is_regular_file(status)) {
      std::uintmax_t size = it->file_size(status_ec);
      if (!status_ec) stats.bytes += size;
    }
  }
  return stats;
}

}  // namespace tovira
