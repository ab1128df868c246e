/*
 * Picks the reader for an import by the shape of the parsed JSON. The text is parsed once, the
 * shape tests only answer yes or no, and parse_import turns a refusal into a CommandError. What it
 * returns holds at least one conversation.
 */
#include "core/exchange/parse.hpp"

#include "core/exchange/messages.hpp"
#include "core/host/command_error.hpp"
#include "core/json/json_depth.hpp"

namespace tovira::exchange {
namespace {

bool is_chatgpt_list(const json& value) {
  if (!value.is_array()) return false;
  for (const json& item : value)
    if (!item.is_object() || !item.contains("mapping")) return false;
  // An empty list passes as well, so parse_import has to test for emptiness itself.
  return true;
}

}  // namespace

std::string content_name(std::string_view text) {
  std::uint64_t hash = 1469598103934665603ull;
  // Without unsigned char, bytes above 127 could be sign-extended and give another name, and a
  // conversation already imported would look new.
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return "sin-id-" + std::to_string(hash);
}

bool is_tovira_bundle(const json& value) {
  return value.is_object() && value.value("tovira", json()) == kBundleMarker &&
         value.contains("conversations") && value["conversations"].is_array();
}

std::vector<Incoming> parse_import(std::string_view text) {
  json value = parse_outside_json(text);
  if (value.is_discarded()) throw CommandError(kNotJson);
  std::vector<Incoming> found;
  if (is_tovira_bundle(value))
    found = from_tovira(value);
  else if (is_chatgpt_list(value) && !value.empty())
    found = from_chatgpt(value);
  else if (value.is_array() && value.empty())
    throw CommandError(kNothingFound);
  else
    throw CommandError(kWrongShape);
  // Reached when the bundle's list is empty or the reader skipped all it held, such as
  // conversations without messages.
  if (found.empty()) throw CommandError(kNothingFound);
  return found;
}

}  // namespace tovira::exchange
