// ChatGPT's data export: conversations.json is a list of conversations, each
// a tree of message nodes (`mapping`, id -> {parent, children, message}).
// Editing a question or asking again makes a branch; the conversation as it
// was last shown is the branch that ends at `current_node`.
#include <cmath>
#include <set>

#include "core/exchange/messages.hpp"
#include "core/exchange/parse.hpp"
#include "core/host/command_error.hpp"
#include "core/text/unicode_text.hpp"

namespace tovira::exchange {
namespace {

constexpr const char* kDefaultModel = "ChatGPT";
constexpr const char* kNoTitle = "Sin título";

// Content the person never saw in the conversation: custom instructions,
// the model's hidden reasoning and its summaries.
const std::set<std::string> kHiddenContent = {"user_editable_context", "model_editable_context",
                                              "thoughts", "reasoning_recap"};

std::string text_of(const json& value, const char* key) {
  auto it = value.find(key);
  return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const json& member(const json& value, const char* key) {
  static const json none;
  if (!value.is_object()) return none;
  auto it = value.find(key);
  return it == value.end() ? none : *it;
}

// Seconds since the epoch (a fraction allowed) as milliseconds; nothing for
// a value that is not a plausible time.
std::optional<std::int64_t> millis(const json& seconds) {
  if (!seconds.is_number()) return std::nullopt;
  double s = seconds.get<double>();
  if (!std::isfinite(s) || s < 0 || s > 1e11) return std::nullopt;
  return static_cast<std::int64_t>(std::llround(s * 1000));
}

[[noreturn]] void broken(const std::string& title) {
  throw CommandError(kBrokenLinksBefore + title + kBrokenLinksAfter);
}

// The node ids from the root to current_node. Without a usable
// current_node, the branch from the first root that always takes the last
// child (the newest answer). A parent that is not in the mapping, or a walk
// that comes back to a node, is a broken conversation.
std::vector<std::string> branch(const json& mapping, const json& current,
                                const std::string& title) {
  std::vector<std::string> path;
  std::set<std::string> seen;
  if (current.is_string() && mapping.contains(current.get<std::string>())) {
    std::string id = current.get<std::string>();
    for (;;) {
      if (!seen.insert(id).second) broken(title);
      path.push_back(id);
      const json& parent = member(mapping[id], "parent");
      if (parent.is_null()) break;
      if (!parent.is_string() || !mapping.contains(parent.get<std::string>())) broken(title);
      id = parent.get<std::string>();
    }
    return {path.rbegin(), path.rend()};
  }
  std::string id;
  for (const auto& [key, node] : mapping.items())
    if (member(node, "parent").is_null()) {
      id = key;
      break;
    }
  if (id.empty()) broken(title);
  for (;;) {
    if (!seen.insert(id).second) broken(title);
    path.push_back(id);
    const json& children = member(mapping[id], "children");
    if (!children.is_array() || children.empty()) break;
    const json& last = children.back();
    if (!last.is_string() || !mapping.contains(last.get<std::string>())) break;
    id = last.get<std::string>();
  }
  return path;
}

// A part that is not text: what it was, in a word.
std::string note_for(const json& part) {
  std::string kind = text_of(part, "content_type");
  if (kind == "image_asset_pointer") return "[imagen]";
  if (kind == "audio_transcription") {
    std::string said = text_of(part, "text");
    if (!said.empty()) return said;
  }
  if (kind.find("audio") != std::string::npos) return "[audio]";
  return "[adjunto]";
}

std::string message_text(const json& content) {
  const json& parts = member(content, "parts");
  if (!parts.is_array()) return text_of(content, "text");
  std::string out;
  for (const json& part : parts) {
    std::string piece;
    if (part.is_string())
      piece = part.get<std::string>();
    else if (part.is_object())
      piece = note_for(part);
    if (piece.empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += piece;
  }
  return out;
}

struct Said {
  std::string role, text, model;
};

// The message of a node when the person saw it: user and assistant only
// (no system or tool messages, no hidden ones, no calls to a tool), with
// text in it.
std::optional<Said> visible(const json& node) {
  const json& message = member(node, "message");
  if (!message.is_object()) return std::nullopt;
  std::string role = text_of(member(message, "author"), "role");
  if (role != "user" && role != "assistant") return std::nullopt;
  const json& meta = member(message, "metadata");
  if (member(meta, "is_visually_hidden_from_conversation") == true) return std::nullopt;
  const json& recipient = member(message, "recipient");
  if (recipient.is_string() && recipient != "all") return std::nullopt;
  const json& content = member(message, "content");
  if (kHiddenContent.count(text_of(content, "content_type"))) return std::nullopt;
  std::string text = message_text(content);
  if (trim_unicode_space(text).empty()) return std::nullopt;
  return Said{role, text, text_of(meta, "model_slug")};
}

json user_message(const std::string& text) {
  return {{"role", "user"}, {"content", text}, {"images", json::array()}, {"files", json::array()}};
}

json reply_message(const std::string& text, const std::string& model) {
  return {{"role", "assistant"}, {"content", text}, {"model", model}, {"thinking", ""}};
}

// The messages along the branch; a reply split by tool calls (two
// assistant messages in a row once the calls are left out) is one reply.
json messages_of(const json& mapping, const std::vector<std::string>& path,
                 const std::string& fallback_model, std::string& last_model) {
  json out = json::array();
  for (const std::string& id : path) {
    auto said = visible(mapping[id]);
    if (!said) continue;
    std::string model = said->model.empty() ? fallback_model : said->model;
    if (!out.empty() && out.back()["role"] == said->role) {
      out.back()["content"] = out.back()["content"].get<std::string>() + "\n\n" + said->text;
      continue;
    }
    if (said->role == "assistant") last_model = model;
    out.push_back(said->role == "user" ? user_message(said->text)
                                       : reply_message(said->text, model));
  }
  return out;
}

// A conversation without an id of its own is known by its title and time.
std::string source_of(const json& conv) {
  std::string id = text_of(conv, "id");
  if (id.empty()) id = text_of(conv, "conversation_id");
  if (id.empty())
    id = content_name(text_of(conv, "title") + "|" + member(conv, "create_time").dump());
  return "chatgpt:" + id;
}

std::optional<Incoming> conversation(const json& conv) {
  const json& mapping = member(conv, "mapping");
  if (!mapping.is_object()) throw CommandError(kDamagedConversation);
  std::string title = text_of(conv, "title");
  if (trim_unicode_space(title).empty()) title = kNoTitle;
  std::string fallback = text_of(conv, "default_model_slug");
  if (fallback.empty()) fallback = kDefaultModel;
  std::string last_model = fallback;
  json messages = messages_of(mapping, branch(mapping, member(conv, "current_node"), title),
                              fallback, last_model);
  if (messages.empty()) return std::nullopt;
  auto created = millis(member(conv, "create_time"));
  auto updated = millis(member(conv, "update_time"));
  std::int64_t when = updated.value_or(created.value_or(0));
  json doc = {{"title", title},
              {"model", last_model},
              {"created", created.value_or(when)},
              {"updated", when},
              {"messages", std::move(messages)},
              {"cut", 0},
              {"summary", ""},
              {"ctx", {{"prompt", 0}, {"eval", 0}}}};
  std::string source = source_of(conv);
  doc["source"] = source;
  return Incoming{source, std::move(doc)};
}

}  // namespace

std::vector<Incoming> from_chatgpt(const json& list) {
  std::vector<Incoming> out;
  for (const json& conv : list)
    if (auto incoming = conversation(conv)) out.push_back(std::move(*incoming));
  return out;
}

}  // namespace tovira::exchange
