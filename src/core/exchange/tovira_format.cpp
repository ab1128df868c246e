// Tovira's own export: {"tovira": "conversaciones", "version": 1,
// "exported": ms, "conversations": [session documents as stored]}. Each
// conversation comes back as it was, with a new id given when it is stored.
#include "core/exchange/messages.hpp"
#include "core/exchange/parse.hpp"
#include "core/host/command_error.hpp"

namespace tovira::exchange {
namespace {

// What the page needs to open a session: a list of messages that are all
// objects with a role; a text title and numeric times where present.
bool opens(const json& doc) {
  if (!doc.is_object() || !doc.contains("messages") || !doc["messages"].is_array()) return false;
  for (const json& m : doc["messages"])
    if (!m.is_object() || !m.contains("role") || !m["role"].is_string()) return false;
  for (const char* key : {"created", "updated"})
    if (doc.contains(key) && !doc[key].is_number()) return false;
  return !doc.contains("title") || doc["title"].is_string();
}

std::string source_of(const json& doc) {
  auto it = doc.find("source");
  if (it != doc.end() && it->is_string() && !it->get<std::string>().empty()) return *it;
  auto id = doc.find("id");
  if (id != doc.end() && id->is_string() && !id->get<std::string>().empty())
    return "tovira:" + id->get<std::string>();
  // Without an id, the conversation is known by its content.
  return "tovira:" + content_name(to_compact(doc));
}

}  // namespace

std::vector<Incoming> from_tovira(const json& bundle) {
  std::vector<Incoming> out;
  for (const json& doc : bundle["conversations"]) {
    if (!opens(doc)) throw CommandError(kDamagedConversation);
    if (doc["messages"].empty()) continue;
    Incoming incoming{source_of(doc), doc};
    incoming.doc.erase("id");
    incoming.doc["source"] = incoming.source;
    out.push_back(std::move(incoming));
  }
  return out;
}

}  // namespace tovira::exchange
