#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"

namespace tovira::exchange {

// A conversation read from a file, as a session document without its id:
// `title`, `model`, `created`, `updated`, `messages` and the rest. `source`
// names where it came from ("chatgpt:<id>", or for Tovira's own export the
// source it already had, else "tovira:<id>"), so the same conversation is
// never imported twice.
struct Incoming {
  std::string source;
  json doc;
};

// Reads a whole file as Tovira's export or ChatGPT's conversations.json.
// Throws CommandError with a Spanish message when the file is not one of
// them, or holds a damaged conversation: a file is taken whole or not at
// all. Conversations with nothing to show are left out.
std::vector<Incoming> parse_import(std::string_view text);

// The two formats, each from a parsed value already known to be its shape.
std::vector<Incoming> from_chatgpt(const json& list);
std::vector<Incoming> from_tovira(const json& bundle);

// A stable name for a conversation that came without an id of its own,
// made from its text (64-bit FNV-1a, in decimal).
std::string content_name(std::string_view text);

// Whether the value is Tovira's export (the marker and its list).
bool is_tovira_bundle(const json& value);

// The marker of Tovira's export file and its version.
inline constexpr const char* kBundleMarker = "conversaciones";
inline constexpr int kBundleVersion = 1;

}  // namespace tovira::exchange
