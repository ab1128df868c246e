// Providers that send what no honest one would: replies nested deep enough to
// exhaust the stack, and the key they were sent quoted back in their texts.
#include <gtest/gtest.h>

#include "core/cloud/key_mask.hpp"
#include "core/json/json_depth.hpp"
#include "core/text/unicode_text.hpp"
#include "native/cloud/cloud_harness.hpp"
#include "support/fake_provider.hpp"
#include "support/nested_json.hpp"

namespace tovira::test {
namespace {

const std::string kKey = "gsk_Echo_7Qx2";
const std::string kModels = "https://api.groq.com/openai/v1/models";
const std::string kChat = "https://api.groq.com/openai/v1/chat/completions";

// Sends Groq addresses to one loopback provider and stores kKey before each test, so that replies
// can quote the very key they were sent. The commands run in this process, so a stack overflow
// would take the whole test program down.
class HostileProvider : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud.env.routes.push_back(Route{"https://api.groq.com/", provider.url()});
    ASSERT_TRUE(cloud.call("key_set", json{{"provider", "groq"}, {"key", kKey}}).ok);
  }

  // The stream's relayed data (without the rate-limit record) after checking
  // that it ends with exactly one last event carrying `error` (and `extra`
  // members: a failure's kind).
  static std::vector<json> relayed(const std::vector<json>& events, const json& error,
                                   const json& extra = json::object()) {
    // Index 0 is the rate-limit record and the final index the last event, so the loop takes what
    // lies between; comparing i + 1 with size() avoids the wrap that size() - 1 has on an empty
    // list.
    std::vector<json> data;
    for (size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i]["done"], false);
      data.push_back(events[i]["data"]);
    }
    EXPECT_GE(events.size(), 2u);
    // The id is taken from the event itself because CloudHarness::stream makes it up. Comparing
    // the whole object also catches a member that should not be there.
    json last{{"data", nullptr}, {"done", true}, {"error", error}, {"id", events.back()["id"]}};
    last.update(extra);
    EXPECT_EQ(events.back(), last);
    return data;
  }

  // Declared before cloud, so it is destroyed after it and outlives the client that talks to it.
  FakeProvider provider;
  CloudHarness cloud;
};

TEST_F(HostileProvider, GetAcceptsRepliesAtTheDepthLimitAndRefusesDeeperOnes) {
  const std::string at_limit = nested_json(kMaxJsonDepth, true);
  provider.reply("GET", "/openai/v1/models", FakeReply{200, {}, "application/json", {at_limit}});
  Outcome ok = cloud.call("cloud_get", json{{"provider", "groq"}, {"url", kModels}});
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(ok.value, json::parse(at_limit));

  const std::string deep = nested_json(100000);
  struct Case {
    int status;
    std::string body, error;
  };
  // One level past the limit is refused just like 100000 levels. With an error status the body is
  // not refused but quoted: its first 300 characters follow the status.
  const std::vector<Case> cases{
      {200, nested_json(kMaxJsonDepth + 1), "Respuesta no válida"},
      {200, nested_json(100000, true), "Respuesta no válida"},
      {500, deep, "HTTP 500: " + deep.substr(0, 300)},
  };
  for (const Case& c : cases) {
    provider.reply("GET", "/openai/v1/models",
                   FakeReply{c.status, {}, "application/json", {c.body}});
    Outcome got = cloud.call("cloud_get", json{{"provider", "groq"}, {"url", kModels}});
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, c.error) << c.status;
  }
}

TEST_F(HostileProvider, StreamRelaysEventsAtTheDepthLimitAndSkipsDeeperOnes) {
  const json hello = chat_chunk("hola");
  const std::string at_limit = nested_json(kMaxJsonDepth, true);
  const std::string deep = nested_json(100000, true);
  // Of the events ahead of hello only the first comes out. The deep error object is skipped like
  // the other deep ones instead of ending the stream, so hello still arrives and the stream ends
  // without an error.
  provider.reply(
      "POST", "/openai/v1/chat/completions",
      FakeReply{200,
                {},
                "text/event-stream",
                {"data: " + at_limit + "\n\n", "data: " + nested_json(kMaxJsonDepth + 1) + "\n\n",
                 "data: " + deep + "\n\n", "data: {\"error\":" + deep + "}\n\n", sse_event(hello),
                 "data: [DONE]\n\n"}});
  EXPECT_EQ(relayed(cloud.stream("groq", kChat), nullptr),
            (std::vector<json>{json::parse(at_limit), hello}));

  provider.reply("POST", "/openai/v1/chat/completions",
                 FakeReply{400, {}, "application/json", {"{\"error\":" + deep + "}"}});
  std::string text = "{\"error\":" + deep + "}";
  // No message can be read from a body this deep, so its raw text is quoted, and the failed status
  // adds kind and status to the last event.
  EXPECT_EQ(relayed(cloud.stream("groq", kChat), "HTTP 400: " + text.substr(0, 300),
                    {{"kind", "http_status"}, {"status", 400}}),
            std::vector<json>{});
}

TEST_F(HostileProvider, KeyEchoedInAnyProviderTextIsMasked) {
  // The key straddles the 300th character of the page's excerpt.
  const std::string html = "<html><body>" + std::string(280, 'x') + kKey + "</body></html>";
  // Masking has to come before the cut. 12 characters of tags and 280 of filler put the 13 of the
  // key at 293 to 305; cutting first would leave its first 8, gsk_Echo, which a search for the
  // whole key misses. Masked first, the excerpt holds those 292 characters, four dots and 4
  // characters of the closing tag.
  const std::string masked_html(first_characters(mask_key(html, kKey), 300));
  struct Case {
    std::string name;
    FakeReply reply;
    // Left empty when the exact wording is not pinned down; the two mask checks below still apply.
    std::string error;
  };
  const std::vector<Case> cases{
      {"error body message",
       {401,
        {},
        "application/json",
        {R"({"error":{"message":"Incorrect API key provided: )" + kKey + "\"}}"}},
       "HTTP 401: Incorrect API key provided: ••••"},
      {"text error",
       {403, {}, "application/json", {R"({"error":"key )" + kKey + " + " + kKey + " denied\"}"}},
       "HTTP 403: key •••• + •••• denied"},
      {"plain text",
       {500, {}, "text/plain", {"Unauthorized (" + kKey + ")"}},
       "HTTP 500: Unauthorized (••••)"},
      {"HTML page", {502, {}, "text/html", {html}}, "HTTP 502: " + masked_html},
      {"redirect to an address made of the key",
       {302, {{"Location", "https://" + kKey + ".invalid/v1"}}, "text/plain", {}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    provider.reply("GET", "/openai/v1/models", c.reply);
    provider.reply("POST", "/openai/v1/chat/completions", c.reply);
    Outcome got = cloud.call("cloud_get", json{{"provider", "groq"}, {"url", kModels}});
    ASSERT_FALSE(got.ok);
    std::vector<json> events = cloud.stream("groq", kChat);
    ASSERT_FALSE(events.empty());
    // Converting a null error to a string throws, so a stream that ended normally fails the test
    // here.
    std::string streamed = events.back()["error"];
    for (const std::string& error : {got.error, streamed}) {
      EXPECT_EQ(error.find(kKey), std::string::npos) << error;
      if (!c.error.empty()) {
        EXPECT_EQ(error, c.error);
      }
      EXPECT_NE(error.find("••••"), std::string::npos) << error;  // the key was there
    }
  }
}

TEST_F(HostileProvider, KeyEchoedInRateLimitHeadersAndStreamErrorsIsMaskedButAnswersAreNot) {
  // What the model says is passed on untouched even when it contains the key; masking covers the
  // headers and error texts.
  const json answer = chat_chunk("tu clave es " + kKey);
  provider.reply("POST", "/openai/v1/chat/completions",
                 FakeReply{200,
                           {{"x-ratelimit-remaining-requests", kKey},
                            {"x-ratelimit-limit", "limit for " + kKey},
                            {"retry-after", kKey + kKey}},
                           "text/event-stream",
                           {sse_event(answer),
                            "data: {\"error\":{\"message\":\"key " + kKey + " revoked\"}}\n\n"}});
  std::vector<json> events = cloud.stream("groq", kChat);
  ASSERT_FALSE(events.empty());
  // Each occurrence is masked on its own, so the doubled key gives eight dots, and the text around
  // a key stays. The retry-after header fills reset.
  EXPECT_EQ(
      events[0]["data"],
      (json{{"_h", {{"remaining", "••••"}, {"limit", "limit for ••••"}, {"reset", "••••••••"}}}}));
  // No kind or status is expected: the error came inside a stream that had answered 200.
  EXPECT_EQ(relayed(events, "key •••• revoked"), std::vector<json>{answer});

  provider.reply("POST", "/openai/v1/chat/completions",
                 FakeReply{429, {{"retry-after", kKey}}, "application/json", {"{}"}});
  events = cloud.stream("groq", kChat);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["data"]["_h"]["reset"], "••••");
}

TEST_F(HostileProvider, AnUnendedTenMegabyteLineIsDropped) {
  const json hello = chat_chunk("hola");
  FakeReply reply{200, {}, "text/event-stream", {sse_event(hello), "data: {\"t\":\""}};
  const std::string piece(65536, 'x');
  // 160 pieces of 65536 bytes make 10485760 bytes without a line end. The line is never completed,
  // so it is dropped without an error, and the event before it is kept.
  for (int i = 0; i < 160; ++i) reply.chunks.push_back(piece);
  provider.reply("POST", "/openai/v1/chat/completions", reply);
  EXPECT_EQ(relayed(cloud.stream("groq", kChat), nullptr), std::vector<json>{hello});
}

}  // namespace
}  // namespace tovira::test
