#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/store/documents.hpp"  // read_json_file, index_entry

namespace tovira {

// Where the conversations live in the data directory: one document per
// session in "sesiones", the list the sidebar shows in "indice.json", and
// the deleted ones in "papelera", each named by the time it was deleted
// (milliseconds) and its id, "<deleted>-<id>.json", so that moving a
// document there and dating it is one rename.
struct SessionPaths {
  explicit SessionPaths(std::filesystem::path data_dir);
  std::filesystem::path data_dir;
  std::filesystem::path sessions;  // sesiones/
  std::filesystem::path trash;     // papelera/
  std::filesystem::path index;     // indice.json

  // sesiones/<id>.json; the id must be a plain name (else "Ruta no permitida").
  std::filesystem::path session(const std::string& id) const;
};

// The id of sesiones/<id>.json, or nothing for any other name.
std::optional<std::string> session_id_of(const std::filesystem::path& file);

struct SessionFile {
  std::string id;
  std::filesystem::path file;
};

// Every sesiones/<id>.json, in listing order; none when the folder cannot
// be listed.
std::vector<SessionFile> session_files(const SessionPaths& paths);

// True for a document the page can open: an object whose messages are a
// non-empty list of objects.
bool is_session_document(const json& doc);

// The stored index as a list (empty when missing or not a list).
json read_index(const SessionPaths& paths);

// Replaces the index atomically.
void write_index(const SessionPaths& paths, const json& index);

// Renames `from` onto `to` only if nothing is at `to`, then flushes both
// folders, so that after a crash the document is in exactly one of them.
// Throws CommandError with the system's text.
void move_document(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tovira
