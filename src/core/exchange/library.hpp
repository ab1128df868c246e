#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/exchange/parse.hpp"
#include "core/json/json.hpp"

namespace tovira::exchange {

// The conversations stored in the data directory ("sesiones"), read for
// export and for telling which imports are already there.

// Every readable session document, newest first.
std::vector<json> stored_sessions(const std::filesystem::path& data_dir);

// The stored documents of these ids, in this order; missing ones left out.
std::vector<json> stored_sessions(const std::filesystem::path& data_dir,
                                  const std::vector<std::string>& ids);

struct ImportResult {
  json imported = json::array();  // entries of the conversations stored now
  json known = json::array();     // entries of those that were already there
};

// Stores every incoming conversation not already there (by its source, or
// by a stored session's own id for Tovira's export), each with a new id.
// All or none: when one document cannot be written, the ones written before
// it are removed again and the failure is thrown. The index is the page's
// to write, once, from the entries answered.
ImportResult store_incoming(const std::filesystem::path& data_dir, std::vector<Incoming> incoming);

// Tovira's export file of these documents.
std::string bundle_text(const std::vector<json>& docs, std::int64_t exported_ms);

}  // namespace tovira::exchange
