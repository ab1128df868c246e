// The relay end to end through a real tovira-bridge process.
#include <gtest/gtest.h>

#include "support/bridge_process.hpp"
#include "support/fake_ollama.hpp"

namespace tovira::test {
namespace {

// The argument check comes before any network traffic: the call is answered with an error, and the
// server's request list stays empty.
TEST(BridgeRelay, StreamWithoutBodyFailsWithTheArgumentMessageAndNoEvent) {
  FakeOllama server;
  BridgeProcess bridge;
  json answer = bridge.call("stream", json{{"host", server.url()}, {"id", "s"}, {"path", "/p"}});
  EXPECT_EQ(answer["err"],
            "invalid args `body` for command `stream`: command stream missing required key body");
  // A later call's answer comes after anything the failed call could have sent.
  bridge.call("cancel", json{{"id", "s"}});
  EXPECT_TRUE(bridge.events().empty());
  EXPECT_TRUE(server.requests().empty());
}

TEST(BridgeRelay, ChatStreamPayloadsAndTheAnswerAfterTheLastOne) {
  FakeOllama server;
  BridgeProcess bridge;
  json body{{"model", "qwen3:4b"}, {"messages", json::array()}, {"stream", true}};
  // The host ends in a slash and the path begins with one, so the records below arrive only if the
  // two are joined into a path the server knows.
  int call = bridge.send(
      "stream",
      json{{"host", server.url() + "/"}, {"id", "t1"}, {"path", "/api/chat"}, {"body", body}});
  std::vector<json> payloads = bridge.wait_stream("t1");
  json answer = bridge.answer(call);
  EXPECT_EQ(answer, (json{{"call", call}, {"ok", nullptr}}));

  auto records = FakeOllama::chat_records("qwen3:4b", {"Hola", ", ¿en qué ", "te ayudo?"});
  // The closing payload carries no record, so N records make N + 1 payloads.
  ASSERT_EQ(payloads.size(), records.size() + 1);
  for (size_t i = 0; i < payloads.size(); ++i) {
    const json& p = payloads[i];
    bool last = i + 1 == payloads.size();
    // Exactly id, done, error and data: a successful stream must not gain further members, such as
    // a failure's kind.
    EXPECT_EQ(p.size(), 4u) << p.dump();
    EXPECT_EQ(p["id"], "t1");
    EXPECT_EQ(p["done"], last);
    // The member must be present and null; looking it up in a const object that lacks it would be
    // undefined, so contains goes first.
    EXPECT_TRUE(p.contains("error") && p["error"].is_null());
    // At the last index, i equals records.size(), so the condition also keeps records[i] in range.
    EXPECT_EQ(p["data"], last ? json(nullptr) : records[i]);
  }
}

TEST(BridgeRelay, ApiAnswersWithTheReplyOrItsError) {
  FakeOllama server;
  BridgeProcess bridge;
  json tags = bridge.call(
      "api",
      json{{"host", server.url()}, {"method", "GET"}, {"path", "/api/tags"}, {"body", nullptr}});
  ASSERT_TRUE(tags.contains("ok")) << tags.dump();
  EXPECT_EQ(tags["ok"]["models"][0]["name"], "qwen3:4b");
  json missing = bridge.call("api", json{{"host", server.url()},
                                         {"method", "POST"},
                                         {"path", "/api/show"},
                                         {"body", {{"model", "nada"}}}});
  EXPECT_EQ(missing["err"], "model 'nada' not found");

  // A POST without a body sends an empty one: the tool's own input, which
  // carries the calls that follow, must never be read as the request body.
  server.script("POST", "/vacio", FakeOllama::json_reply(json{{"ok", true}}));
  // Sent without waiting, so that the cancel line can already be in the tool's input while this
  // POST runs.
  int empty_post =
      bridge.send("api", json{{"host", server.url()}, {"method", "POST"}, {"path", "/vacio"}});
  EXPECT_EQ(bridge.call("cancel", json{{"id", "z"}})["ok"], nullptr);
  EXPECT_EQ(bridge.answer(empty_post)["ok"], (json{{"ok", true}}));
  // Tags, show and the empty POST make three; cancel sends the server nothing. Index 2 is the POST
  // because the earlier calls had been answered before it was sent.
  ASSERT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(server.requests()[2].body, "");
}

}  // namespace
}  // namespace tovira::test
