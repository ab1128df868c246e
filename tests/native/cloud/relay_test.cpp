// The cloud relay in this process against loopback fake providers that the
// provider addresses are routed to.
#include <gtest/gtest.h>

#include <thread>

#include "native/cloud/cloud_harness.hpp"
#include "support/fake_provider.hpp"

namespace tovira::test {
namespace {

const std::string kGroq = "https://api.groq.com/";
const std::string kModels = "https://api.groq.com/openai/v1/models";
const std::string kChat = "https://api.groq.com/openai/v1/chat/completions";

// Routes Groq and OpenRouter to the same fake, so tests tell them apart by path and headers, and
// stores a key for groq alone. A test that names another provider must store its key first or
// expect the missing-key text.
class CloudRelay : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& prefix : {kGroq, std::string("https://openrouter.ai/")})
      cloud.env.routes.push_back(Route{prefix, provider.url()});
    ASSERT_TRUE(cloud.call("key_set", json{{"provider", "groq"}, {"key", "gsk_test_1"}}).ok);
  }

  // Sets the GET reply for one path. Calling it again for the same path replaces the reply, which
  // the table test of failed replies depends on.
  void reply_json(const std::string& path, int status, const std::string& body,
                  const std::string& type = "application/json") {
    provider.reply("GET", path, FakeReply{status, {}, type, {body}});
  }

  static json record(const json& limits) { return json{{"_h", limits}}; }
  static std::vector<json> data_of(const std::vector<json>& payloads) {
    std::vector<json> out;
    for (const auto& p : payloads) out.push_back(p["data"]);
    return out;
  }

  FakeProvider provider;
  CloudHarness cloud;
};

TEST_F(CloudRelay, GetSendsTheKeyAndClientHeadersAndReturnsTheReply) {
  reply_json("/openai/v1/models", 200, R"({"object":"list","data":[{"id":"llama-3.1-8b"}]})");
  reply_json("/api/v1/models", 200, R"({"data":[]})");
  Outcome groq = cloud.call("cloud_get", json{{"provider", "groq"}, {"url", kModels}});
  ASSERT_TRUE(groq.ok) << groq.error;
  EXPECT_EQ(groq.value,
            (json{{"data", json::array({json{{"id", "llama-3.1-8b"}}})}, {"object", "list"}}));
  ASSERT_TRUE(cloud.call("key_set", json{{"provider", "openrouter"}, {"key", "sk-or-9"}}).ok);
  ASSERT_TRUE(cloud
                  .call("cloud_get", json{{"provider", "openrouter"},
                                          {"url", "https://openrouter.ai/api/v1/models"}})
                  .ok);

  auto seen = provider.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].headers["authorization"], "Bearer gsk_test_1");
  EXPECT_EQ(seen[0].headers["user-agent"], "Tovira/1.1");
  // The title header goes to OpenRouter and not to Groq, and a GET has no body and so no content
  // type.
  EXPECT_EQ(seen[0].headers.count("x-title"), 0u);
  EXPECT_EQ(seen[0].headers.count("content-type"), 0u);
  EXPECT_EQ(seen[1].headers["authorization"], "Bearer sk-or-9");
  EXPECT_EQ(seen[1].headers["x-title"], "Tovira");
}

TEST_F(CloudRelay, RefusedAddressesAndMissingKeysNeverReachTheProvider) {
  struct Case {
    std::string provider, url, error;
  };
  // Addresses are compared as written, so HTTPS in capitals is refused, and so is a route's target
  // when it is asked for directly.
  const std::vector<Case> cases = {
      {"groq", "http://api.groq.com/openai/v1/models", "Dirección no permitida"},
      {"groq", "HTTPS://api.groq.com/openai/v1/models", "Dirección no permitida"},
      {"nvidia", provider.url() + "models", "Dirección no permitida"},  // refused before the key
      {"nvidia", kModels, "Falta la llave de este proveedor"},
  };
  for (const auto& c : cases) {
    Outcome got = cloud.call("cloud_get", json{{"provider", c.provider}, {"url", c.url}});
    EXPECT_FALSE(got.ok) << c.url;
    EXPECT_EQ(got.error, c.error) << c.url;
    // cloud_stream itself still answers ok with null, or the harness would throw; the refusal
    // travels in the stream's last event.
    auto events = cloud.stream(c.provider, c.url);
    ASSERT_EQ(events.size(), 1u) << c.url;  // no rate-limit record, only the last event
    EXPECT_EQ(
        events[0],
        (json{{"data", nullptr}, {"done", true}, {"error", c.error}, {"id", events[0]["id"]}}));
  }
  EXPECT_TRUE(provider.requests().empty());
}

TEST_F(CloudRelay, OneProvidersAddressCarriesTheNamedProvidersKey) {
  reply_json("/openai/v1/models", 200, "[]");
  ASSERT_TRUE(cloud.call("key_set", json{{"provider", "mistral"}, {"key", "mk-2"}}).ok);
  // The key is picked by the provider argument, not by the host: a Groq address asked for as
  // mistral carries mistral's key.
  ASSERT_TRUE(cloud.call("cloud_get", json{{"provider", "mistral"}, {"url", kModels}}).ok);
  EXPECT_EQ(provider.requests().at(0).headers["authorization"], "Bearer mk-2");
}

TEST_F(CloudRelay, GetTurnsFailedRepliesIntoTheirFixedForms) {
  const std::string html = "<html>" + std::string(994, 'x');
  const std::string enes(400, 'n');
  std::string accented;
  // Each ñ takes 2 bytes, so a limit counted in bytes would stop after 150 of them, half of what
  // is expected.
  for (int i = 0; i < 400; ++i) accented += "ñ";
  struct Case {
    int status;
    std::string body, expected;
  };
  // The quoted text is error.message when that is a string, error itself when it is a string, and
  // otherwise the body's first 300 characters. A message of 5 therefore falls back to the raw
  // body, and an empty body leaves nothing after the colon. A 200 that is not JSON is a failure as
  // well.
  const std::vector<Case> cases = {
      {401,
       R"({"error":{"message":"Invalid API Key","type":"invalid_request_error","code":"invalid_api_key"}})",
       "HTTP 401: Invalid API Key"},
      {429, R"({"error":"Rate limit exceeded"})", "HTTP 429: Rate limit exceeded"},
      {503, html, "HTTP 503: " + html.substr(0, 300)},
      {500, accented, "HTTP 500: " + accented.substr(0, 600)},  // 300 characters, 600 bytes
      {500, R"({"error":{"message":5}})", R"(HTTP 500: {"error":{"message":5}})"},
      {404, "", "HTTP 404: "},
      {200, "<html>hola</html>", "Respuesta no válida"},
  };
  for (const auto& c : cases) {
    // Served as text/html even for the JSON bodies, whose messages are still found: the content
    // type does not decide.
    reply_json("/openai/v1/models", c.status, c.body, "text/html");
    Outcome got = cloud.call("cloud_get", json{{"provider", "groq"}, {"url", kModels}});
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, c.expected) << c.status;
  }
}

TEST_F(CloudRelay, NetworkAndReadFailuresKeepTheClientsText) {
  // The head and part of the body arrive before the connection breaks, so this is a read failure
  // and must not start with the no-connection text.
  provider.reply(
      "GET", "/openai/v1/models",
      FakeReply{.content_type = "application/json", .chunks = {"{\"a\":"}, .cut_off = true});
  Outcome cut = cloud.call("cloud_get", json{{"provider", "groq"}, {"url", kModels}});
  EXPECT_FALSE(cut.ok);
  EXPECT_FALSE(cut.error.empty());
  EXPECT_NE(cut.error.rfind("Sin conexión", 0), 0u) << cut.error;

  // Put first because SetUp already added a route with the same prefix and the earlier one wins;
  // appended, it would have no effect.
  cloud.env.routes.insert(cloud.env.routes.begin(), Route{kGroq, "http://127.0.0.1:1/"});
  Outcome refused = cloud.call("cloud_get", json{{"provider", "groq"}, {"url", kModels}});
  EXPECT_EQ(refused.error.rfind("Sin conexión: ", 0), 0u) << refused.error;
  EXPECT_GT(refused.error.size(), std::string("Sin conexión: ").size());
  auto events = cloud.stream("groq", kChat);
  // No reply head ever came, so there is no rate-limit record before the last event.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["error"].get<std::string>().rfind("Sin conexión: ", 0), 0u);
}

TEST_F(CloudRelay, StreamPostsTheBodyAndRelaysRecordEventsAndOneLastEvent) {
  provider.reply("POST", "/openai/v1/chat/completions",
                 FakeReply{200,
                           {{"x-ratelimit-remaining-requests", "14399"},
                            {"x-ratelimit-limit-requests", "14400"},
                            {"x-ratelimit-reset-requests", "6s"}},
                           "text/event-stream",
                           {sse_event(chat_chunk("Ho")), sse_event(chat_chunk("la")),
                            sse_event(usage_chunk(12, 2)), "data: [DONE]\n\n"}});
  json body = {{"model", "llama-3.1-8b-instant"},
               {"messages", json::array({json{{"role", "user"}, {"content", "¿hola?"}}})},
               {"stream", true}};
  auto events = cloud.stream("groq", kChat, body);

  // The record takes its values from the -requests headers. The chunks follow unchanged and in
  // order, the usage chunk included, and the closing null is the last event's data.
  EXPECT_EQ(
      data_of(events),
      (std::vector<json>{record(json{{"limit", "14400"}, {"remaining", "14399"}, {"reset", "6s"}}),
                         chat_chunk("Ho"), chat_chunk("la"), usage_chunk(12, 2), nullptr}));
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["done"], false);
    EXPECT_TRUE(events[i]["error"].is_null());
  }
  EXPECT_EQ(events.back()["done"], true);
  EXPECT_TRUE(events.back()["error"].is_null());
  auto seen = provider.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(json::parse(seen[0].body), body);
  EXPECT_EQ(seen[0].headers["content-type"], "application/json");
  EXPECT_EQ(seen[0].headers["authorization"], "Bearer gsk_test_1");
}

TEST_F(CloudRelay, StreamFollowsTheEventStreamLineRules) {
  const json a = chat_chunk("a");
  const json b = chat_chunk("b");
  // Kept as text so that a row can cut them at any byte: the split row breaks a after 9 bytes and
  // sends its rest together with the first 3 bytes of b.
  const std::string sa = sse_event(a);
  const std::string sb = sse_event(b);
  struct Case {
    std::string name;
    std::vector<std::string> chunks;
    std::vector<json> events;
    json error;
  };
  // The stream ends at the first [DONE] or error event, so sb after it is not relayed. An event
  // counts only once its line has ended: the unfinished one is dropped although its JSON is
  // complete. The presence of an error member decides, so a null one ends the stream too. A null
  // or a bare string gets the general text, though with an error status a bare string is quoted.
  const std::vector<Case> cases = {
      {"done with a space", {sa, "data: [DONE]\n\n", sb}, {a}, nullptr},
      {"done without a space", {sa + "data:[DONE]\r\n\r\n" + sb}, {a}, nullptr},
      {"comments, fields and non-JSON are skipped",
       {": OPENROUTER PROCESSING\n\n", "event: message\nid: 3\nretry: 10\n", "data: hola\n\n", sa},
       {a},
       nullptr},
      {"lines split across chunks",
       {sa.substr(0, 9), sa.substr(9) + sb.substr(0, 3), sb.substr(3)},
       {a, b},
       nullptr},
      {"an unfinished last line is dropped", {sa, "data: {\"x\":1}"}, {a}, nullptr},
      {"no event stream at all", {R"({"choices":[]})"}, {}, nullptr},
      {"error null", {sa, "data: {\"error\":null}\n\n", sb}, {a}, "Error del proveedor"},
      {"error with a message",
       {"data: {\"error\":{\"message\":\"Provider returned error\",\"code\":502}}\n\n", sb},
       {},
       "Provider returned error"},
      {"error as bare text", {"data: {\"error\":\"boom\"}\n\n"}, {}, "Error del proveedor"},
  };
  for (const auto& c : cases) {
    provider.reply("POST", "/openai/v1/chat/completions",
                   FakeReply{200, {}, "text/event-stream", c.chunks});
    auto events = cloud.stream("groq", kChat);
    ASSERT_GE(events.size(), 2u) << c.name;
    std::vector<json> relayed;
    for (size_t i = 1; i + 1 < events.size(); ++i) relayed.push_back(events[i]["data"]);
    // The record comes even when the reply has no rate-limit headers; its members are then null,
    // not absent.
    EXPECT_EQ(events.front()["data"],
              record(json{{"limit", nullptr}, {"remaining", nullptr}, {"reset", nullptr}}))
        << c.name;
    EXPECT_EQ(relayed, c.events) << c.name;
    EXPECT_EQ(events.back()["done"], true) << c.name;
    EXPECT_EQ(events.back()["error"], c.error) << c.name;
  }
}

TEST_F(CloudRelay, StreamErrorStatusSendsTheRecordAfterTheBodyThenTheStatusText) {
  provider.reply("POST", "/openai/v1/chat/completions",
                 FakeReply{429,
                           {{"retry-after", "30"}},
                           "application/json",
                           {R"({"error":{"message":"Rate limit reached for model"}})"}});
  auto events = cloud.stream("groq", kChat);
  ASSERT_EQ(events.size(), 2u);
  // retry-after fills reset, and the headers this reply lacks leave null.
  EXPECT_EQ(events[0]["data"],
            record(json{{"limit", nullptr}, {"remaining", nullptr}, {"reset", "30"}}));
  EXPECT_EQ(events[0]["done"], false);
  // The error body is not relayed as data; its message goes into the last event.
  EXPECT_EQ(events[1]["error"], "HTTP 429: Rate limit reached for model");
}

TEST_F(CloudRelay, StreamThatBreaksOffEndsWithTheClientsText) {
  provider.reply("POST", "/openai/v1/chat/completions",
                 FakeReply{.chunks = {sse_event(chat_chunk("a"))}, .cut_off = true});
  auto events = cloud.stream("groq", kChat);
  // What arrived before the break is still relayed, and the error follows in the last event.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1]["data"], chat_chunk("a"));
  std::string error = events[2]["error"].get<std::string>();
  EXPECT_FALSE(error.empty());
  EXPECT_NE(error.rfind("Sin conexión", 0), 0u) << error;
}

TEST_F(CloudRelay, RecordComesWithTheHeadAndCancelStopsAtTheNextChunk) {
  // hold_before lists chunk indexes: each of the two waits for a release() of its own, so the test
  // decides when it goes out.
  provider.reply("POST", "/openai/v1/chat/completions",
                 FakeReply{.headers = {{"x-ratelimit-limit", "30"}},
                           .chunks = {sse_event(chat_chunk("uno")), sse_event(chat_chunk("dos"))},
                           .hold_before = {0, 1}});
  // The call blocks until the stream is over, so it gets its own thread while this one steers it.
  std::thread run([this] {
    cloud.call("cloud_stream",
               json{{"id", "c1"}, {"provider", "groq"}, {"url", kChat}, {"body", json::object()}});
  });
  wait_for(cloud.events, "c1", 1);  // the record, while the body is still held back
  provider.release();
  wait_for(cloud.events, "c1", 2);  // the first chunk, relayed at once
  // Cancel comes before the second release, while that chunk is still held back; the other way
  // round it might be relayed.
  cloud.cancels.cancel("c1");
  provider.release();
  run.join();
  auto events = stream_of(cloud.events, "c1");
  // The chunk dos is left out, and a cancelled stream ends like a finished one, with a null error.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["data"]["_h"]["limit"], "30");
  EXPECT_EQ(events[1]["data"], chat_chunk("uno"));
  EXPECT_EQ(events[2], (json{{"data", nullptr}, {"done", true}, {"error", nullptr}, {"id", "c1"}}));
}

TEST_F(CloudRelay, RedirectsKeepTheKeyOnItsHostAndNeverLeaveHttps) {
  FakeProvider other;
  // Makes other reachable under an https name and also lets a redirect to its own http address
  // through.
  cloud.env.routes.push_back(Route{"https://otro.example/", other.url()});
  FakeProvider plain;  // reached over http with no route: an address off https
  other.reply("GET", "/catch", FakeReply{200, {}, "application/json", {R"({"from":"other"})"}});
  plain.reply("GET", "/catch", FakeReply{200, {}, "application/json", {R"({"from":"plain"})"}});
  provider.reply("GET", "/moved", FakeReply{200, {}, "application/json", {R"({"from":"same"})"}});
  provider.reply("GET", "/loop", FakeReply{302, {{"Location", "/loop"}}, "text/plain", {}});

  struct Case {
    int status;
    std::string location;
    json result;
    std::string error;
  };
  // A redirect's target is checked as well. The second row names other's http address and passes
  // because a route leads there; the fourth names plain's, which no route leads to, and is
  // refused.
  const std::vector<Case> cases = {
      {302, "/moved", json{{"from", "same"}}, ""},
      {301, other.url() + "catch", json{{"from", "other"}}, ""},
      {308, "https://otro.example/catch", json{{"from", "other"}}, ""},
      {307, plain.url() + "catch", nullptr, "Dirección no permitida"},
      {302, "/loop", nullptr, "Sin conexión: más de 10 redirecciones seguidas"},
  };
  for (const auto& c : cases) {
    provider.reply("GET", "/start",
                   FakeReply{c.status, {{"Location", c.location}}, "text/plain", {}});
    Outcome got = cloud.call("cloud_get", json{{"provider", "groq"}, {"url", kGroq + "start"}});
    EXPECT_EQ(got.ok, c.error.empty()) << c.location;
    EXPECT_EQ(got.ok ? got.value : json(got.error), got.ok ? c.result : json(c.error))
        << c.location;
  }
  // The key stays on through redirects within the host, /moved and /loop included.
  for (const auto& seen : provider.requests())
    EXPECT_EQ(seen.headers.at("authorization"), "Bearer gsk_test_1") << seen.path;
  // The 2 are /start and /moved, and the 3 are one /start for each row that points off the host.
  EXPECT_EQ(provider.requests().size(), 2u + 3u + 11u);  // the loop: the start and 10 redirects
  // Reached in the second and third rows, by its own address and by its routed name, both times
  // without the key.
  ASSERT_EQ(other.requests().size(), 2u);
  for (const auto& seen : other.requests()) EXPECT_EQ(seen.headers.count("authorization"), 0u);
  EXPECT_TRUE(plain.requests().empty());
}

}  // namespace
}  // namespace tovira::test
