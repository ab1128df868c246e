/*
 * Reads a command's arguments out of one JSON object and words the errors for those that do not
 * fit. The accessors that need a key go through require, then check the type themselves and pass a
 * wrong one to mismatch, which has describe name the value found. optional does its own look-up,
 * because absence is no error there.
 */
#include "core/host/args.hpp"

#include <limits>

#include "core/host/command_error.hpp"

namespace tovira {
namespace {

// Strings and numbers are shown with their value, arrays and objects by type alone, so a large
// argument of those kinds does not fill the message.
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::string:
      return "string " + to_compact(v);
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + to_compact(v) + "`";
    case json::value_t::number_float:
      return "floating point `" + to_compact(v) + "`";
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace

Args::Args(std::string command, json object)
    : command_(std::move(command)), object_(std::move(object)) {}

// The reference points into object_ and lasts no longer than this Args. Arguments that are not an
// object make every key count as missing.
const json& Args::require(const std::string& key) const {
  if (object_.is_object()) {
    auto it = object_.find(key);
    if (it != object_.end()) return *it;
  }
  throw CommandError("invalid args `" + key + "` for command `" + command_ + "`: command " +
                     command_ + " missing required key " + key);
}

// Asking for text under "id" and finding 5 ends in "invalid type: integer `5`, expected a string".
void Args::mismatch(const std::string& key, const json& found, const char* expected) const {
  throw CommandError("invalid args `" + key + "` for command `" + command_ +
                     "`: invalid type: " + describe(found) + ", expected " + expected);
}

std::string Args::text(const std::string& key) const {
  const json& v = require(key);
  if (!v.is_string()) mismatch(key, v, "a string");
  return v.get<std::string>();
}

std::uint32_t Args::u32(const std::string& key) const {
  const json& v = require(key);
  // True for signed and unsigned storage alike; a float such as 5.0 is refused here.
  if (!v.is_number_integer()) mismatch(key, v, "u32");
  // Parsed JSON keeps positive numbers unsigned, but values built in code
  // may be signed: judge the number, not how it is stored.
  bool negative = v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() < 0;
  // 4294967295 still passes; 4294967296 and -1 are refused as invalid values, not as a wrong type.
  if (negative || v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    throw CommandError("invalid args `" + key + "` for command `" + command_ +
                       "`: invalid value: integer `" + to_compact(v) + "`, expected u32");
  }
  return static_cast<std::uint32_t>(v.get<std::uint64_t>());
}

std::vector<std::string> Args::texts(const std::string& key) const {
  const json& v = require(key);
  if (!v.is_array()) mismatch(key, v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const json& item : v) {
    // One wrong item fails the whole list; the message describes that item under the list's key,
    // without its position.
    if (!item.is_string()) mismatch(key, item, "a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

json Args::value(const std::string& key) const {
  return require(key);
}

std::optional<json> Args::optional(const std::string& key) const {
  if (!object_.is_object()) return std::nullopt;
  auto it = object_.find(key);
  if (it == object_.end() || it->is_null()) return std::nullopt;
  return *it;
}

}  // namespace tovira
