#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"
#include "core/sessions/session_files.hpp"
#include "support/temp_dir.hpp"

namespace tovira::test {

namespace fs = std::filesystem;

// A stored session whose messages alternate user and assistant, written
// as the store writes documents.
inline json session_doc(const std::string& id, double updated, const json& texts,
                        const std::string& title = "") {
  json messages = json::array();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    json m = texts[i].is_object() ? texts[i] : json{{"content", texts[i]}};
    if (!m.contains("role")) m["role"] = i % 2 == 0 ? "user" : "assistant";
    messages.push_back(m);
  }
  return {{"id", id},
          {"title", title.empty() ? "Título " + id : title},
          {"model", "llama3.2"},
          {"updated", updated},
          {"messages", messages}};
}

// A data directory in a fresh temporary folder.
class SessionsTest : public ::testing::Test {
 protected:
  void store(const std::string& id, const json& doc) {
    write_file(data_dir / "sesiones" / (id + ".json"), doc.dump());
  }
  void store_index(const json& index) { write_file(data_dir / "indice.json", index.dump()); }

  TempDir tmp;
  fs::path data_dir = tmp / "datos";
  SessionPaths paths{data_dir};
};

}  // namespace tovira::test
