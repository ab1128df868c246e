// Replies a hostile or broken server could send: values nested deep enough
// to exhaust the stack, and one enormous line that never ends.
#include <gtest/gtest.h>

#include "core/host/command_error.hpp"
#include "core/json/json_depth.hpp"
#include "core/ollama/relay.hpp"
#include "support/fake_ollama.hpp"
#include "support/nested_json.hpp"
#include "support/recording_sink.hpp"

namespace tovira::test {
namespace {

TEST(JsonPrescan, RefusesWhatIsTooDeepOrCannotCloseAndPassesTheRest) {
  const std::string deep_text = "[\"" + std::string(100000, '[') + "\"]";
  const std::string escapes = "[\"\\\"" + std::string(1000, '{') + "\\\\\"]";
  std::string siblings = "[";
  for (int i = 0; i < 100; ++i) siblings += nested_json(kMaxJsonDepth - 1) + ",";
  siblings += "1]";
  struct Case {
    std::string name, text;
    bool passes;
  };
  const std::vector<Case> cases{
      {"at the limit", nested_json(kMaxJsonDepth), true},
      {"objects at the limit", nested_json(kMaxJsonDepth, true), true},
      {"one past", nested_json(kMaxJsonDepth + 1), false},
      {"objects one past", nested_json(kMaxJsonDepth + 1, true), false},
      {"far past", nested_json(100000), false},
      {"siblings each below the limit", siblings, true},
      {"brackets inside a string", deep_text, true},
      {"escaped quotes and backslashes", escapes, true},
      {"a quote after an escaped backslash ends the string", R"(["\\",{"a":"b"}])", true},
      {"balanced but not JSON", "[" + std::string(3000, 'x') + "]", true},
      {"ends inside a string", "{\"t\":\"" + std::string(100000, 'x'), false},
      {"ends after an escaped quote", "\"abc\\\"", false},
      {"ends inside an array", "[1,2", false},
      {"closes what was never opened", "1]", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(passes_json_prescan(c.text), c.passes) << c.name;
    EXPECT_EQ(parse_outside_json(c.text).is_discarded(), !c.passes || !json::accept(c.text))
        << c.name;
  }
}

// Runs one stream to its end against a scripted reply; returns its payloads.
std::vector<json> stream_reply(const FakeOllama::Reply& reply) {
  FakeOllama server;
  server.script("POST", "/s", reply);
  RecordingSink sink;
  CancelRegistry cancels;
  Environment env;
  Context context{cancels, sink, env};
  relay_stream(context, server.url(), "s", "/s", json{{"stream", true}});
  return sink.payloads();
}

// Every payload but the last is progress; the last is the only `done`, and
// carries `extra` members (a failure's kind) beside the four.
std::vector<json> progress_of(const std::vector<json>& payloads, const json& error = nullptr,
                              const json& extra = json::object()) {
  EXPECT_FALSE(payloads.empty());
  if (payloads.empty()) return {};
  std::vector<json> data;
  for (size_t i = 0; i + 1 < payloads.size(); ++i) {
    EXPECT_EQ(payloads[i]["done"], false);
    data.push_back(payloads[i]["data"]);
  }
  json last{{"data", nullptr}, {"done", true}, {"error", error}, {"id", "s"}};
  last.update(extra);
  EXPECT_EQ(payloads.back(), last);
  return data;
}

TEST(DeepReplies, StreamRelaysRecordsAtTheLimitAndSkipsDeeperOnes) {
  for (bool objects : {false, true}) {
    SCOPED_TRACE(objects ? "objects" : "arrays");
    const std::string at_limit = nested_json(kMaxJsonDepth, objects);
    FakeOllama::Reply reply = FakeOllama::ndjson_reply({});
    reply.pieces = {"{\"n\":1}\n",
                    at_limit + "\n",
                    nested_json(kMaxJsonDepth + 1, objects) + "\n",
                    nested_json(100000, objects) + "\n",
                    "{\"n\":2}\n",
                    nested_json(100000, objects)};  // the last fragment, without a line feed
    EXPECT_EQ(progress_of(stream_reply(reply)),
              (std::vector<json>{{{"n", 1}}, json::parse(at_limit), {{"n", 2}}}));
  }
}

TEST(DeepReplies, StreamFailureBodyTooDeepIsPassedOnAsText) {
  const std::string deep = "{\"error\":" + nested_json(100000) + "}";
  std::vector<json> payloads = stream_reply(FakeOllama::raw_reply(500, deep));
  EXPECT_EQ(progress_of(payloads, deep, {{"kind", "http_status"}, {"status", 500}}),
            std::vector<json>{});
}

TEST(DeepReplies, ApiReturnsReplyAtTheLimitAndRefusesDeeperOnes) {
  FakeOllama server;
  const std::string at_limit = nested_json(kMaxJsonDepth, true);
  server.script("GET", "/ok", FakeOllama::raw_reply(200, at_limit, "application/json"));
  EXPECT_EQ(relay_api(server.url(), "GET", "/ok", std::nullopt), json::parse(at_limit));

  const std::string deep = nested_json(100000);
  for (const std::string& body :
       {nested_json(kMaxJsonDepth + 1), deep, nested_json(100000, true) + "\n" + deep + "\n"}) {
    server.script("GET", "/deep", FakeOllama::raw_reply(200, body, "application/json"));
    try {
      relay_api(server.url(), "GET", "/deep", std::nullopt);
      ADD_FAILURE() << "a reply too deep was accepted";
    } catch (const CommandError& e) {
      EXPECT_EQ(std::string(e.what()), "Respuesta no válida de Ollama");
    }
  }
  // An error reply too deep to read is passed on as its text.
  server.script("GET", "/fail", FakeOllama::raw_reply(500, deep, "application/json"));
  try {
    relay_api(server.url(), "GET", "/fail", std::nullopt);
    ADD_FAILURE() << "a failure status was accepted";
  } catch (const CommandError& e) {
    EXPECT_EQ(std::string(e.what()), deep);
  }
}

// A reply of this one line in 64 KB pieces, never ended by a line feed,
// after which the server ends the body.
FakeOllama::Reply one_long_line(const std::string& line) {
  FakeOllama::Reply reply = FakeOllama::ndjson_reply({});
  for (size_t at = 0; at < line.size(); at += 65536) reply.pieces.push_back(line.substr(at, 65536));
  return reply;
}

TEST(LongLines, AnUnendedTenMegabyteLineIsDroppedAndAShorterRecordRelayedOnce) {
  const std::string text(10 << 20, 'x');
  // Not JSON: nothing but the last payload.
  EXPECT_EQ(progress_of(stream_reply(one_long_line("{\"t\":\"" + text))), std::vector<json>{});
  const std::string record = "{\"t\":\"" + text.substr(0, 1 << 20) + "\"}";
  EXPECT_EQ(progress_of(stream_reply(one_long_line(record))),
            std::vector<json>{json::parse(record)});
}

}  // namespace
}  // namespace tovira::test
