#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json/json.hpp"

namespace tovira {

// Whole JSON documents addressed by a relative path inside the data
// directory. Paths go through safe_join (CommandError "Ruta no permitida");
// file-system failures on write and delete are CommandErrors with the
// system's error text.

// A JSON file's value, or nothing when it is missing, unreadable or
// damaged.
std::optional<json> read_json_file(const std::filesystem::path& file);

// The document's value; null when it is missing, unreadable or not JSON.
json read_document(const std::filesystem::path& data_dir, const std::string& rel);

// Stores the value as compact JSON with sorted keys, replacing any earlier
// document atomically and creating missing folders.
void write_document(const std::filesystem::path& data_dir, const std::string& rel,
                    const json& value);

// The values of the readable ".json" documents directly inside the folder,
// in listing order; an empty array when the folder cannot be listed.
json list_documents(const std::filesystem::path& data_dir, const std::string& dir);

// Removes the file; nothing to do when nothing can be found there.
void delete_document(const std::filesystem::path& data_dir, const std::string& rel);

// A session document's line in the index the sidebar lists: id, title,
// model, updated (a missing title reads "Sin título").
json index_entry(const std::string& id, const json& doc);

struct SessionStats {
  std::uint64_t bytes = 0;
  std::uint64_t sessions = 0;
};

// Every entry of "sesiones" counts once; bytes sums the regular files' sizes.
SessionStats session_stats(const std::filesystem::path& data_dir);

}  // namespace tovira
