// The bridge's output under load: lines from streams running at once stay
// whole, each stream's payloads keep their order, and the tool leaves only
// once everything is written.
#include <gtest/gtest.h>

#include "support/bridge_process.hpp"
#include "support/fake_ollama.hpp"

namespace tovira::test {
namespace {

std::vector<json> records(int count) {
  std::vector<json> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(json{{"n", i},
                       {"text", std::string(static_cast<size_t>(i % 70), 'x')},
                       {"inner", {{"z", i}, {"b", "\xc3\xb1"}}}});
  }
  return out;
}

TEST(BridgeOutput, StreamsAtOnceStayWholeInOrderAndAllOutBeforeExit) {
  const std::vector<json> sent = records(600);
  FakeOllama server;
  // One stream sends a record per chunk, the other many records per chunk.
  server.script("POST", "/a", FakeOllama::ndjson_reply(sent));
  FakeOllama::Reply batched = FakeOllama::ndjson_reply({});
  for (size_t i = 0; i < sent.size(); i += 50) {
    std::string piece;
    for (size_t j = i; j < i + 50; ++j) piece += to_compact(sent[j]) + "\n";
    batched.pieces.push_back(piece);
  }
  server.script("POST", "/b", batched);

  BridgeProcess bridge;
  int a = bridge.send(
      "stream",
      json{{"host", server.url()}, {"id", "a"}, {"path", "/a"}, {"body", json::object()}});
  int b = bridge.send(
      "stream",
      json{{"host", server.url()}, {"id", "b"}, {"path", "/b"}, {"body", json::object()}});
  bridge.close_input();

  for (const char* id : {"a", "b"}) {
    std::vector<json> payloads = bridge.wait_stream(id);
    ASSERT_EQ(payloads.size(), sent.size() + 1) << id;
    for (size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(payloads[i]["data"], sent[i]) << id << i;
  }
  EXPECT_EQ(bridge.answer(a), (json{{"call", a}, {"ok", nullptr}}));
  EXPECT_EQ(bridge.answer(b), (json{{"call", b}, {"ok", nullptr}}));
  EXPECT_EQ(bridge.wait_exit(), 0);
}

}  // namespace
}  // namespace tovira::test
