/*
 * Maps a session id to its file and back, lists and checks stored sessions, reads and rewrites the
 * index, and moves documents between folders. Reads answer an empty result when the data is
 * missing or damaged, while a refused id or a failed move throws. move_document leaves the index
 * alone, so its callers rewrite that afterwards.
 */
#include "core/sessions/session_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/host/command_error.hpp"
#include "core/store/data_dir.hpp"
#include "core/store/file_io.hpp"
#include "platform/os_error.hpp"

namespace tovira {
namespace {

void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

SessionPaths::SessionPaths(std::filesystem::path dir)
    : data_dir(std::move(dir)),
      sessions(data_dir / "sesiones"),
      trash(data_dir / "papelera"),
      index(data_dir / "indice.json") {}

std::filesystem::path SessionPaths::session(const std::string& id) const {
  // safe_join alone would accept "a/b" and reach into a subfolder, so separators are refused here;
  // it still refuses drive prefixes and NUL.
  if (id.empty() || id.find('/') != std::string::npos || id.find('\\') != std::string::npos)
    throw CommandError("Ruta no permitida");
  return safe_join(sessions, id + ".json");
}

std::optional<std::string> session_id_of(const std::filesystem::path& file) {
  // "a.b.json" gives "a.b"; a file named just ".json" has no extension to the standard library and
  // gives nothing.
  if (file.extension() != ".json") return std::nullopt;
  std::string id = file.stem().string();
  if (id.empty()) return std::nullopt;
  return id;
}

std::vector<SessionFile> session_files(const SessionPaths& paths) {
  std::vector<SessionFile> found;
  std::error_code ec;
  std::filesystem::directory_iterator it(paths.sessions, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (std::optional<std::string> id = session_id_of(it->path()))
      found.push_back({std::move(*id), it->path()});
  }
  return found;
}

bool is_session_document(const json& doc) {
  if (!doc.is_object()) return false;
  auto messages = doc.find("messages");
  if (messages == doc.end() || !messages->is_array() || messages->empty()) return false;
  for (const json& m : *messages)
    if (!m.is_object()) return false;
  return true;
}

json read_index(const SessionPaths& paths) {
  std::optional<json> index = read_json_file(paths.index);
  return index && index->is_array() ? *index : json::array();
}

void write_index(const SessionPaths& paths, const json& index) {
  create_folders(paths.data_dir);
  replace_file_atomically(paths.index, to_compact(index));
}

void move_document(const std::filesystem::path& from, const std::filesystem::path& to) {
  create_folders(to.parent_path());
  // The kernel checks for an existing target and renames in one step, so a file created in between
  // cannot be overwritten, as it could with a plain rename.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
    throw CommandError(os_error_text(errno));
  sync_folder(to.parent_path());
  sync_folder(from.parent_path());
}

}  // namespace tovira
