// The relay end to end through tovira-bridge, its providers routed to
// loopback fakes with --route.
#include <gtest/gtest.h>

#include "support/bridge_process.hpp"
#include "support/fake_provider.hpp"
#include "support/nested_json.hpp"

namespace tovira::test {
namespace {

TEST(BridgeRelay, GetAndStreamAnswerThroughTheToolAndTheKeyStaysOut) {
  const std::string key = "gsk_bridge_4f9c1d";
  FakeProvider groq;
  // Plays the second host, the one a redirected stream ends up on.
  FakeProvider elsewhere;
  groq.reply("GET", "/openai/v1/models",
             FakeReply{200, {}, "application/json", {R"({"data":[{"id":"qwen-qwq-32b"}]})"}});
  groq.reply("POST", "/openai/v1/chat/completions",
             FakeReply{200,
                       {{"x-ratelimit-remaining", "9"}},
                       "text/event-stream",
                       {sse_event(chat_chunk("Hola")), "data: [DONE]\n\n"}});
  // A stream that is sent on to another host must arrive there without the key.
  groq.reply("POST", "/openai/v1/moved",
             FakeReply{307, {{"Location", elsewhere.url() + "v1/chat"}}, "text/plain", {}});
  elsewhere.reply("POST", "/v1/chat",
                  FakeReply{200, {}, "text/event-stream", {sse_event(chat_chunk("otro"))}});

  // The second route matters although no request names elsewhere.example: the Location above is
  // the fake's own http address, and a redirect off https is refused unless it leads to a route's
  // target.
  BridgeProcess bridge({"--route", "https://api.groq.com/=" + groq.url(), "--route",
                        "https://elsewhere.example/=" + elsewhere.url()});
  // Keeps a copy of each answer made through call, so the sweep at the end can look for the key in
  // all of them.
  std::vector<json> answers;
  auto call = [&](const std::string& cmd, const json& args) {
    answers.push_back(bridge.call(cmd, args));
    return answers.back();
  };
  EXPECT_EQ(call("key_set", json{{"provider", "groq"}, {"key", key}})["ok"], nullptr);
  EXPECT_EQ(call("cloud_get", json{{"provider", "groq"},
                                   {"url", "https://api.groq.com/openai/v1/models"}})["ok"],
            json::parse(R"({"data":[{"id":"qwen-qwq-32b"}]})"));

  json body = {{"model", "qwen-qwq-32b"}, {"stream", true}};
  EXPECT_EQ(call("cloud_stream", json{{"id", "b1"},
                                      {"provider", "groq"},
                                      {"url", "https://api.groq.com/openai/v1/chat/completions"},
                                      {"body", body}})["ok"],
            nullptr);
  auto stream = bridge.stream_payloads("b1");
  // The rate-limit record, the one chunk and the last event. The [DONE] line is not relayed as
  // data; it only brings on the last event.
  ASSERT_EQ(stream.size(), 3u);
  // The x-ratelimit-remaining header arrives as text under _h, not as a number.
  EXPECT_EQ(stream[0]["data"]["_h"]["remaining"], "9");
  EXPECT_EQ(stream[1]["data"], chat_chunk("Hola"));
  EXPECT_EQ(stream[2], (json{{"data", nullptr}, {"done", true}, {"error", nullptr}, {"id", "b1"}}));

  call("cloud_stream", json{{"id", "b2"},
                            {"provider", "groq"},
                            {"url", "https://api.groq.com/openai/v1/moved"},
                            {"body", body}});
  auto moved = bridge.stream_payloads("b2");
  ASSERT_EQ(moved.size(), 3u);
  EXPECT_EQ(moved[1]["data"], chat_chunk("otro"));
  ASSERT_EQ(elsewhere.requests().size(), 1u);
  // The request did reach the other host, so a missing header means the key was dropped on the
  // way, not that nothing was sent.
  EXPECT_EQ(elsewhere.requests()[0].headers.count("authorization"), 0u);
  EXPECT_EQ(json::parse(elsewhere.requests()[0].body), body);  // a 307 keeps the POST

  // Covers the models, chat and moved requests; at() throws when the header is missing, so a
  // request without the key cannot pass unnoticed.
  for (const auto& seen : groq.requests())
    EXPECT_EQ(seen.headers.at("authorization"), "Bearer " + key);
  for (const auto& line : answers) EXPECT_EQ(to_compact(line).find(key), std::string::npos);
  for (const auto& line : bridge.events()) EXPECT_EQ(to_compact(line).find(key), std::string::npos);
}

TEST(BridgeRelay, EchoedKeysAreMaskedAndDeepRepliesRefusedThroughTheTool) {
  const std::string key = "gsk_bridge_echo_51";
  FakeProvider groq;
  // The key is spliced into the JSON text so that it lands inside the error message.
  groq.reply("GET", "/openai/v1/models",
             FakeReply{401,
                       {},
                       "application/json",
                       {R"({"error":{"message":"Incorrect API key provided: )" + key + "\"}}"}});
  groq.reply("GET", "/openai/v1/deep",
             FakeReply{200, {}, "application/json", {nested_json(100000)}});
  // The first event is too deep and is skipped without ending the stream; the second is an error
  // and ends it. The header's value is the key and nothing else.
  groq.reply("POST", "/openai/v1/chat/completions",
             FakeReply{200,
                       {{"x-ratelimit-remaining", key}},
                       "text/event-stream",
                       {"data: " + nested_json(100000, true) + "\n\n",
                        "data: {\"error\":{\"message\":\"bad key " + key + "\"}}\n\n"}});
  BridgeProcess bridge({"--route", "https://api.groq.com/=" + groq.url()});
  std::vector<json> answers;
  auto call = [&](const std::string& cmd, const json& args) {
    answers.push_back(bridge.call(cmd, args));
    return answers.back();
  };
  call("key_set", json{{"provider", "groq"}, {"key", key}});
  // The mask is four dots whatever the key's length; this key has 18 characters.
  EXPECT_EQ(call("cloud_get", json{{"provider", "groq"},
                                   {"url", "https://api.groq.com/openai/v1/models"}})["err"],
            "HTTP 401: Incorrect API key provided: ••••");
  // A status of 200 does not help: a body past the depth limit gets the same text as one that is
  // not JSON.
  EXPECT_EQ(call("cloud_get",
                 json{{"provider", "groq"}, {"url", "https://api.groq.com/openai/v1/deep"}})["err"],
            "Respuesta no válida");
  call("cloud_stream", json{{"id", "k"},
                            {"provider", "groq"},
                            {"url", "https://api.groq.com/openai/v1/chat/completions"},
                            {"body", json{{"stream", true}}}});
  auto stream = bridge.stream_payloads("k");
  // The record and the last event; a relayed deep event would have made three.
  ASSERT_EQ(stream.size(), 2u);
  EXPECT_EQ(stream[0]["data"]["_h"]["remaining"], "••••");
  EXPECT_EQ(stream[1],
            (json{{"data", nullptr}, {"done", true}, {"error", "bad key ••••"}, {"id", "k"}}));
  // Still answering after all of it.
  EXPECT_EQ(call("cancel", json{{"id", "k"}})["ok"], nullptr);
  // Both sweeps include the failures above, where the provider itself sent the key back.
  for (const auto& line : answers) EXPECT_EQ(to_compact(line).find(key), std::string::npos);
  for (const auto& line : bridge.events()) EXPECT_EQ(to_compact(line).find(key), std::string::npos);
}

}  // namespace
}  // namespace tovira::test
