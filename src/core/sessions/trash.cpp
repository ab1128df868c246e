/*
 * Moves session documents into the trash and back, deletes them for good, and works out the index
 * to show. The time of a deletion is read from the file's name, which trashed() parses and sorts
 * for the operations that look in the trash. Trashing and restoring move the document first and
 * rewrite the index second. session_index then reconciles the stored index with both folders, in
 * memory.
 */
#include "core/sessions/trash.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <vector>

#include "core/host/command_error.hpp"
#include "platform/os_error.hpp"

namespace tovira {
namespace {

struct TrashedFile {
  std::string id;
  std::int64_t deleted = 0;
  std::filesystem::path file;
};

// "<deleted>-<id>.json", or nothing.
std::optional<TrashedFile> trashed_file(const std::filesystem::path& file) {
  std::optional<std::string> stem = session_id_of(file);
  if (!stem) return std::nullopt;
  // The first dash ends the time, so an id may hold dashes itself: "1700-ab-c.json" gives 1700 and
  // "ab-c".
  std::size_t dash = stem->find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 == stem->size()) return std::nullopt;
  std::int64_t deleted = 0;
  for (std::size_t i = 0; i < dash; ++i) {
    char c = (*stem)[i];
    // The size is checked before the multiplication: at most 10^15 goes in, so the result is at
    // most 10^16 + 9 and cannot overflow 64 bits.
    if (c < '0' || c > '9' || deleted > 1'000'000'000'000'000) return std::nullopt;
    deleted = deleted * 10 + (c - '0');
  }
  return TrashedFile{stem->substr(dash + 1), deleted, file};
}

// Everything in the trash, most recently deleted first.
std::vector<TrashedFile> trashed(const SessionPaths& paths) {
  std::vector<TrashedFile> found;
  std::error_code ec;
  std::filesystem::directory_iterator it(paths.trash, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (auto file = trashed_file(it->path())) found.push_back(std::move(*file));
  }
  std::sort(found.begin(), found.end(),
            [](const TrashedFile& a, const TrashedFile& b) { return a.deleted > b.deleted; });
  return found;
}

void remove_file(const std::filesystem::path& file) {
  // A file that is already gone counts as removed.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) throw CommandError(os_error_text(errno));
}

double updated_of(const json& entry) {
  auto it = entry.find("updated");
  // A missing or non-numeric time counts as 0, which places the line behind those with a positive
  // time.
  return it != entry.end() && it->is_number() ? it->get<double>() : 0;
}

// The index with the line put before the first older one.
json with_line(const json& index, const json& line) {
  json out = json::array();
  bool placed = false;
  for (const json& entry : index) {
    // The old line with the same id is dropped, so the id ends up listed once.
    if (entry.is_object() && entry.value("id", json()) == line["id"]) continue;
    // The comparison is strict: among times 30, 20, 10 a new 20 goes after the existing 20.
    // Entries that are not objects are kept but never compared.
    if (!placed && entry.is_object() && updated_of(entry) < updated_of(line)) {
      out.push_back(line);
      placed = true;
    }
    out.push_back(entry);
  }
  if (!placed) out.push_back(line);
  return out;
}

json without_ids(const json& index, const std::set<std::string>& ids) {
  json out = json::array();
  for (const json& entry : index) {
    if (entry.is_object()) {
      auto id = entry.find("id");
      if (id != entry.end() && id->is_string() && ids.count(id->get<std::string>())) continue;
    }
    out.push_back(entry);
  }
  return out;
}

}  // namespace

json trash_session(const SessionPaths& paths, const std::string& id, std::int64_t now) {
  std::filesystem::path from = paths.session(id);
  if (::access(from.c_str(), F_OK) != 0) throw CommandError("No encontré esa sesión");
  move_document(from, paths.trash / (std::to_string(now) + "-" + id + ".json"));
  std::optional<json> stored = read_json_file(paths.index);
  // A missing or damaged index is left as it is; session_index builds one from the documents.
  if (stored && stored->is_array()) write_index(paths, without_ids(*stored, {id}));
  return {{"deleted", now}};
}

json restore_session(const SessionPaths& paths, const std::string& id) {
  std::filesystem::path to = paths.session(id);
  std::vector<TrashedFile> all = trashed(paths);
  // The list is sorted by deletion time, so the first hit is the latest copy.
  auto found =
      std::find_if(all.begin(), all.end(), [&](const TrashedFile& t) { return t.id == id; });
  if (found == all.end()) throw CommandError("Ya no está en la papelera");
  if (::access(to.c_str(), F_OK) == 0) throw CommandError("Ya hay una sesión con ese nombre");
  // Read before the move, after which found->file no longer names the document. A damaged document
  // gets a line of default values and is still restored.
  json doc = read_json_file(found->file).value_or(json::object());
  json line = index_entry(id, doc.is_object() ? doc : json::object());
  move_document(found->file, to);
  write_index(paths, with_line(read_index(paths), line));
  return line;
}

json list_trash(const SessionPaths& paths) {
  json out = json::array();
  for (const TrashedFile& t : trashed(paths)) {
    json doc = read_json_file(t.file).value_or(json::object());
    json line = index_entry(t.id, doc.is_object() ? doc : json::object());
    // index_entry fills in only a missing title; one stored as another type comes through
    // unchanged.
    if (!line["title"].is_string()) line["title"] = "Sin título";
    line["deleted"] = t.deleted;
    out.push_back(std::move(line));
  }
  return out;
}

void forget_session(const SessionPaths& paths, const std::string& id) {
  for (const TrashedFile& t : trashed(paths))
    if (t.id == id) remove_file(t.file);
}

std::size_t empty_trash(const SessionPaths& paths) {
  std::vector<TrashedFile> all = trashed(paths);
  for (const TrashedFile& t : all) remove_file(t.file);
  return all.size();
}

std::size_t prune_trash(const SessionPaths& paths, std::int64_t now) {
  std::size_t removed = 0;
  for (const TrashedFile& t : trashed(paths)) {
    // The cutoff itself is kept: with now at 3'000'000'000 the limit is 408'000'000, so a document
    // deleted at 408'000'000 stays and one at 407'999'999 goes.
    if (t.deleted >= now - kTrashKeepMs) continue;
    remove_file(t.file);
    ++removed;
  }
  return removed;
}

json session_index(const SessionPaths& paths) {
  std::optional<json> stored = read_json_file(paths.index);
  bool intact = stored && stored->is_array();
  std::set<std::string> present;
  for (SessionFile& f : session_files(paths)) present.insert(std::move(f.id));
  json index = json::array();
  std::set<std::string> listed;
  if (intact) {
    // An id found both in the trash and among the sessions keeps its line, since an older copy may
    // lie in the trash while the id is in use.
    std::set<std::string> gone;
    for (const TrashedFile& t : trashed(paths))
      if (!present.count(t.id)) gone.insert(t.id);
    index = without_ids(*stored, gone);
    for (const json& entry : index) {
      if (entry.is_object() && entry.contains("id") && entry["id"].is_string())
        listed.insert(entry["id"].get<std::string>());
    }
  }
  // When the stored index was unusable, listed is empty and this goes through every session.
  // with_line places each by time, and as the set runs in id order, equal times end up ordered by
  // id.
  for (const std::string& id : present) {
    if (listed.count(id)) continue;
    std::optional<json> doc = read_json_file(paths.sessions / (id + ".json"));
    if (!doc || !is_session_document(*doc)) continue;
    index = with_line(index, index_entry(id, *doc));
  }
  return index;
}

}  // namespace tovira
