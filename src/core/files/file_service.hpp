#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "core/json/json.hpp"

namespace tovira {

// The file tools of the working folder. Each takes the folder (`root`) as
// the page sends it, keeps no state, and fails with CommandError.

// {"path", "entries": [{"name", "dir", "size"}]}: at most 400 entries,
// folders first, then by lower-case name.
json list_folder(const std::string& root, const std::string& rel);

// {"path", "lines", "text"} of a text file of at most 400 KB.
json read_text_file(const std::string& root, const std::string& rel);

// Writes `content` as the whole file, first copying an existing file into
// `copies`. {"path", "created", "backup" (name in `copies` or null)}.
json write_text_file(const std::string& root, const std::string& rel, const std::string& content,
                     const std::filesystem::path& copies);

// Undoes a write: restores `backup` from `copies` over the file, or, with
// no backup (the write created the file), moves the file into `copies`.
void undo_write(const std::string& root, const std::string& rel,
                const std::optional<std::string>& backup, const std::filesystem::path& copies);

// {"query", "matches": [{"file", "line", "text"}], "files_scanned"}: lines
// containing `query` in any mixture of case, within the walk's limits.
json search_folder(const std::string& root, const std::string& query);

}  // namespace tovira
