// Every failure of `api` and `stream` keeps its text and carries its kind
// beside it, through the bridge tool's lines as the page receives them.
#include <gtest/gtest.h>

#include "support/bridge_process.hpp"
#include "support/fake_ollama.hpp"
#include "support/loopback_servers.hpp"

namespace tovira::test {
namespace {

struct Case {
  std::string name;
  std::string host;
  std::string path;
  std::string text;  // the exact error text, or its start when `prefix`
  bool prefix;
  json kind;    // the "kind" member, null for none
  json status;  // the "status" member, null for none
};

void expect_failure(const json& carrier, const std::string& text_key, const Case& c) {
  std::string text = carrier.value(text_key, json("")).get<std::string>();
  if (c.prefix) {
    EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
  } else {
    EXPECT_EQ(text, c.text);
  }
  EXPECT_EQ(carrier.value("kind", json(nullptr)), c.kind) << carrier.dump();
  EXPECT_EQ(carrier.value("status", json(nullptr)), c.status) << carrier.dump();
}

TEST(FailureKinds, ApiAndStreamCarryTheKindBesideTheUnchangedText) {
  FakeOllama server;
  server.script("POST", "/api/html", FakeOllama::raw_reply(500, "<h1>caído</h1>", "text/html"));
  server.script("POST", "/api/boom", FakeOllama::error_reply(500, "runner crashed"));
  const std::string closed = "http://127.0.0.1:" + std::to_string(closed_port());
  const std::vector<Case> cases{
      {"closed port", closed, "/api/show", "No pude hablar con Ollama: ", true,
       "connection_refused", nullptr},
      {"unresolvable name", "http://tovira-prueba.invalid:11434", "/api/show",
       "No pude hablar con Ollama: Could not resolve host: tovira-prueba.invalid", false, "dns",
       nullptr},
      {"404 with a JSON body", server.url(), "/api/show", "model 'nada' not found", false,
       "http_status", 404},
      {"404 without one", server.url(), "/api/nada", "404 page not found", false, "http_status",
       404},
      {"500 with a JSON body", server.url(), "/api/boom", "runner crashed", false, "http_status",
       500},
      {"500 without one", server.url(), "/api/html", "<h1>caído</h1>", false, "http_status", 500},
  };
  BridgeProcess bridge;
  json body{{"model", "nada"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json answer = bridge.call(
        "api", json{{"host", c.host}, {"method", "POST"}, {"path", c.path}, {"body", body}});
    expect_failure(answer, "err", c);
    std::string id = "s-" + c.name;
    json done =
        bridge.call("stream", json{{"host", c.host}, {"id", id}, {"path", c.path}, {"body", body}});
    EXPECT_EQ(done["ok"], nullptr);
    std::vector<json> payloads = bridge.stream_payloads(id);
    ASSERT_FALSE(payloads.empty());
    expect_failure(payloads.back(), "error", c);
  }
}

TEST(FailureKinds, ErrorsWithoutAKindReadExactlyAsBefore) {
  // An error record inside the stream is the server's word, not a failure
  // of the exchange: it keeps the four members and no kind.
  FakeOllama server;
  server.script("POST", "/api/chat",
                FakeOllama::ndjson_reply({json{{"error", "out of memory"}}, json{{"done", true}}}));
  BridgeProcess bridge;
  bridge.call("stream",
              json{{"host", server.url()}, {"id", "e"}, {"path", "/api/chat"}, {"body", {}}});
  json last = bridge.stream_payloads("e").back();
  EXPECT_EQ(last,
            (json{{"data", nullptr}, {"done", true}, {"error", "out of memory"}, {"id", "e"}}));
}

}  // namespace
}  // namespace tovira::test
