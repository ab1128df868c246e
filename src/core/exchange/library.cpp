/*
 * Reads stored sessions for export and writes imported conversations as new session files. Storing
 * first maps every source already on disk to its index entry, then takes the incoming
 * conversations in order: a match is reported as known, anything else gets a fresh id and is
 * written. Each written source joins the same map, so a repeat later in the import is not stored
 * twice.
 */
#include "core/exchange/library.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <set>

#include "core/store/documents.hpp"

namespace tovira::exchange {
namespace {

constexpr const char* kSessions = "sesiones";

// The contains() tests come before each doc[...] because indexing a const object by an absent key
// is undefined.
bool is_session(const json& doc) {
  return doc.is_object() && doc.contains("id") && doc["id"].is_string() &&
         !doc["id"].get<std::string>().empty() && doc.contains("messages") &&
         doc["messages"].is_array();
}

// A missing or non-numeric time counts as 0, which sorts behind any positive one.
double updated_of(const json& doc) {
  auto it = doc.find("updated");
  return it != doc.end() && it->is_number() ? it->get<double>() : 0;
}

std::string rel_of(const std::string& id) {
  return std::string(kSessions) + "/" + id + ".json";
}

// Digits come out lowest first, so each goes in front: 71 gives "z" (35), then "1", hence "1z".
// The do-while makes 0 come out as "0".
std::string base36(std::uint64_t n) {
  const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  do {
    out.insert(out.begin(), digits[n % 36]);
    n /= 36;
  } while (n);
  return out;
}

// An id like the page's own (time and chance in base 36) that no stored
// session and no other conversation of this import has.
std::string fresh_id(const std::filesystem::path& data_dir, std::set<std::string>& taken) {
  static std::mt19937_64 chance{std::random_device{}()};
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  for (;;) {
    // 60466176 is 36^5, so chance adds one to five digits, unpadded. A retry keeps the same ms and
    // changes only this part.
    std::string id = base36(static_cast<std::uint64_t>(ms)) + base36(chance() % 60466176);
    std::error_code ec;
    // The disk is checked too because a file that is_session() rejects is not in `taken`, yet must
    // not be overwritten.
    if (!taken.count(id) && !std::filesystem::exists(data_dir / kSessions / (id + ".json"), ec)) {
      taken.insert(id);
      return id;
    }
  }
}

}  // namespace

std::vector<json> stored_sessions(const std::filesystem::path& data_dir) {
  std::vector<json> out;
  for (json& doc : list_documents(data_dir, kSessions))
    if (is_session(doc)) out.push_back(std::move(doc));
  std::stable_sort(out.begin(), out.end(),
                   [](const json& a, const json& b) { return updated_of(a) > updated_of(b); });
  return out;
}

std::vector<json> stored_sessions(const std::filesystem::path& data_dir,
                                  const std::vector<std::string>& ids) {
  std::vector<json> out;
  for (const std::string& id : ids) {
    json doc = read_document(data_dir, rel_of(id));
    if (is_session(doc)) out.push_back(std::move(doc));
  }
  return out;
}

ImportResult store_incoming(const std::filesystem::path& data_dir, std::vector<Incoming> incoming) {
  // Every source already stored, with the session that holds it: an import
  // names the session's own source, a Tovira session its own id too.
  std::map<std::string, json> there;
  std::set<std::string> taken;
  for (const json& doc : stored_sessions(data_dir)) {
    std::string id = doc["id"];
    taken.insert(id);
    // emplace keeps the first entry for a key, and sessions come newest first, so the newest
    // holder of a shared source is the one reported.
    there.emplace("tovira:" + id, index_entry(id, doc));
    auto source = doc.find("source");
    if (source != doc.end() && source->is_string()) there.emplace(*source, index_entry(id, doc));
  }
  ImportResult result;
  std::vector<std::string> written;
  try {
    for (Incoming& item : incoming) {
      auto found = there.find(item.source);
      if (found != there.end()) {
        // Null marks a source already reported or written during this import; it is skipped
        // silently.
        if (!found->second.is_null()) result.known.push_back(found->second);
        found->second = nullptr;  // listed once
        continue;
      }
      std::string id = fresh_id(data_dir, taken);
      item.doc["id"] = id;
      write_document(data_dir, rel_of(id), item.doc);
      written.push_back(id);
      there.emplace(item.source, nullptr);
      result.imported.push_back(index_entry(id, item.doc));
    }
  } catch (...) {
    for (const std::string& id : written) {
      // A try for each deletion lets the rest go on after one fails, and keeps the original
      // failure as the one rethrown.
      try {
        delete_document(data_dir, rel_of(id));
      } catch (...) {
        // Unlisted and found again by the next import of the same file.
      }
    }
    throw;
  }
  return result;
}

std::string bundle_text(const std::vector<json>& docs, std::int64_t exported_ms) {
  json bundle = {{"tovira", kBundleMarker},
                 {"version", kBundleVersion},
                 {"exported", exported_ms},
                 {"conversations", docs}};
  return to_compact(bundle);
}

}  // namespace tovira::exchange
