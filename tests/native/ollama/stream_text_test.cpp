// Records leave the stream reader as compact text with the keys of every
// object in byte order, and the records one chunk completes leave together.
#include <gtest/gtest.h>

#include "core/ollama/stream_reader.hpp"

namespace tovira::test {
namespace {

// Keeps what reaches it, one entry per call, in order: a batch of payload
// lines as given, or a single payload printed compact with its line feed.
class TextSink : public EventSink {
 public:
  std::vector<std::string> calls;
  void emit(const std::string& event, const json& payload) override {
    calls.push_back(event + " " + to_compact(payload) + "\n");
  }
  void emit_compact_lines(const std::string& event, std::string_view payloads) override {
    calls.push_back(event + " " + std::string(payloads));
  }
};

std::string progress(const std::string& data) {
  return R"({"data":)" + data + R"(,"done":false,"error":null,"id":"s\"1"})" + "\n";
}

TEST(StreamText, CompactTextAsSentOrRebuiltAndOneHandOverPerChunk) {
  TextSink sink;
  StreamReader reader(sink, "s\"1");
  reader.on_chunk(
      "{ \"z\" : 1, \"a\" : {\"y\":[{\"d\":1,\"c\":2}],\"x\":\"\\u00e9\xff\"} }\r\n"
      "{\"n\":1.5,\"m\":0}\n"
      "not json\n"
      "{\"error\":\"mal\",\"code\":1}\n"
      "{\"b\":");
  reader.on_chunk("2}\n{\"c\":");
  reader.on_chunk("3}");
  EXPECT_EQ(sink.calls.size(), 2u) << "a chunk that completes no line hands nothing over";
  reader.finish();

  EXPECT_EQ(sink.calls,
            (std::vector<std::string>{
                "stream " +
                    progress("{\"a\":{\"x\":\"\xc3\xa9\xef\xbf\xbd\",\"y\":[{\"c\":2,\"d\":1}]},"
                             "\"z\":1}") +
                    // Compact already: passed on as sent, member order kept.
                    progress(R"({"n":1.5,"m":0})"),
                "stream " + progress(R"({"b":2})"),
                "stream " + progress(R"({"c":3})"),
                R"(stream {"data":null,"done":true,"error":"mal","id":"s\"1"})"
                "\n",
            }));
}

// Sinks that keep values get the same payloads one by one.
TEST(StreamText, SinksWithoutTextGetEveryPayloadAsAValue) {
  struct ValueSink : EventSink {
    std::vector<json> payloads;
    void emit(const std::string&, const json& payload) override { payloads.push_back(payload); }
  } sink;
  StreamReader reader(sink, "v");
  reader.on_chunk("{\"b\":1,\"a\":2}\n[3]\n\"x\"\n");
  reader.finish();
  auto payload = [](json data, bool done) {
    return json{{"data", data}, {"done", done}, {"error", nullptr}, {"id", "v"}};
  };
  EXPECT_EQ(sink.payloads,
            (std::vector<json>{payload({{"a", 2}, {"b", 1}}, false), payload({3}, false),
                               payload("x", false), payload(nullptr, true)}));
}

}  // namespace
}  // namespace tovira::test
