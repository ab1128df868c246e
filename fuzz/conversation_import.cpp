// A file of conversations chosen for import: Tovira's own export or
// ChatGPT's conversations.json, taken whole or refused with a message.
#include <string>

#include "core/exchange/library.hpp"
#include "core/exchange/parse.hpp"
#include "core/host/command_error.hpp"
#include "fuzz_support.hpp"

namespace {

using tovira::json;
using tovira::fuzz::check;

// What the page relies on to open an imported session.
void check_session(const tovira::exchange::Incoming& item) {
  check(!item.source.empty(), "a conversation without a source");
  check(item.doc.is_object() && !item.doc.contains("id"), "an imported id kept");
  const json& messages = item.doc["messages"];
  check(messages.is_array() && !messages.empty(), "a conversation without messages");
  for (const json& m : messages)
    check(m.is_object() && m["role"].is_string(), "a message without a role");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<tovira::exchange::Incoming> got;
  try {
    got = tovira::exchange::parse_import(tovira::fuzz::as_text(data, size));
  } catch (const tovira::CommandError& e) {
    check(std::string(e.what()).find("No ") == 0, "a refusal that is not a sentence");
    return 0;
  }
  std::vector<json> docs;
  for (const auto& item : got) {
    check_session(item);
    json doc = item.doc;
    doc["id"] = "x" + std::to_string(docs.size());
    docs.push_back(doc);
  }
  // Exported again, the same conversations come back with the same sources.
  auto again = tovira::exchange::parse_import(tovira::exchange::bundle_text(docs, 0));
  check(again.size() == got.size(), "the export reads back to another count");
  for (size_t i = 0; i < got.size(); ++i) {
    check(again[i].source == got[i].source, "a source changed through the export");
    json back = again[i].doc;
    check(back == got[i].doc, "a conversation changed through the export");
  }
  return 0;
}
