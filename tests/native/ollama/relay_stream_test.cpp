// `stream` against the fake Ollama server over real sockets.
#include <gtest/gtest.h>

#include <thread>

#include "core/ollama/relay.hpp"
#include "support/fake_ollama.hpp"
#include "support/recording_sink.hpp"

namespace tovira::test {
namespace {

// Streams posts this body whatever the path, so it is also what the server must have received.
const json kChatBody{{"model", "qwen3:4b"}, {"messages", json::array()}, {"stream", true}};

// Runs streams the way the host does, each on its own thread, with one
// shared cancel registry and event sink.
class Streams {
 public:
  // The threads use the sink and the registry, and destroying a joinable std::thread ends the
  // program. Joining here covers tests that an ASSERT leaves early.
  ~Streams() { join(); }
  // Returns the stream's number, for join_one().
  size_t start(const std::string& host, const std::string& id, const std::string& path) {
    // The strings are captured by copy because the thread can outlive the caller's arguments,
    // which are often temporaries such as server.url().
    threads_.emplace_back([=, this] { relay_stream(context_, host, id, path, kChatBody); });
    return threads_.size() - 1;
  }
  void join_one(size_t number) {
    // A thread can be joined only once; the check lets join() and the destructor pass over those
    // already joined.
    if (threads_[number].joinable()) threads_[number].join();
  }
  // Works on the calling thread and returns when the stream has ended, so the sink can be examined
  // without a join.
  void run(const std::string& host, const std::string& id, const std::string& path) {
    relay_stream(context_, host, id, path, kChatBody);
  }
  void join() {
    for (size_t i = 0; i < threads_.size(); ++i) join_one(i);
  }
  // The last payload of an id, which must be the only one with done true.
  json last_of(const std::string& id) const {
    json last;
    int done_count = 0;
    for (const json& p : sink.payloads()) {
      if (p["id"] != id) continue;
      // Checked before the payload is counted, so anything of this id that follows a done payload
      // is reported, a second done one included.
      EXPECT_EQ(done_count, 0) << "payload after the last one: " << p.dump();
      if (p["done"] == true) ++done_count, last = p;
    }
    // Without a done payload the result is a null json, whose "error" also reads as null. This
    // check is what keeps such a stream from passing for one that ended without error.
    EXPECT_EQ(done_count, 1);
    return last;
  }

  RecordingSink sink;
  CancelRegistry cancels;

 private:
  Environment env_;
  // Members are built in the order they are declared, so the registry, the sink and env_ must stay
  // above the context made from them.
  Context context_{cancels, sink, env_};
  std::vector<std::thread> threads_;
};

std::vector<json> numbered(const std::string& tag, int count) {
  std::vector<json> records;
  // Counts from 1: numbered("r", 2) gives {"n":"r1"} and {"n":"r2"}.
  for (int i = 1; i <= count; ++i) records.push_back(json{{"n", tag + std::to_string(i)}});
  return records;
}

TEST(RelayStream, ChatRecordsArriveInOrderAndPostCarriesTheBody) {
  FakeOllama server;
  Streams streams;
  streams.run(server.url() + "//", "c", "/api/chat");
  auto sent = server.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].path, "/api/chat");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(json::parse(sent[0].body), kChatBody);
  // No reply is scripted in this test, so these records must match what the fake server answers to
  // a chat by default.
  auto records = FakeOllama::chat_records("qwen3:4b", {"Hola", ", ¿en qué ", "te ayudo?"});
  EXPECT_EQ(streams.sink.data_of("c"), records);
  EXPECT_EQ(streams.last_of("c")["error"], nullptr);
}

TEST(RelayStream, SplitRecordsAndMissingFinalLineFeed) {
  FakeOllama server;
  FakeOllama::Reply reply = FakeOllama::ndjson_reply({});
  // The second record spans three pieces and is whole only after c"}. The last one has no line
  // feed and comes out when the body ends; its own `done` member is plain data and does not close
  // the stream.
  reply.pieces = {"{\"n\":1}\n{\"n\"", ":2,\"t\":\"ab", "c\"}\n", "{\"n\":3}\n{\"done\":true}"};
  reply.gap = std::chrono::milliseconds(20);
  server.script("POST", "/s", reply);
  Streams streams;
  streams.run(server.url(), "s", "/s");
  EXPECT_EQ(
      streams.sink.data_of("s"),
      (std::vector<json>{{{"n", 1}}, {{"n", 2}, {"t", "abc"}}, {{"n", 3}}, {{"done", true}}}));
  EXPECT_EQ(streams.last_of("s")["error"], nullptr);
}

TEST(RelayStream, RecordIsRelayedBeforeTheRestOfTheBodyArrives) {
  FakeOllama server;
  FakeOllama::Reply reply = FakeOllama::ndjson_reply({});
  reply.pieces = {"{\"n\":1}\n{\"n\":2}\n{\"n\":", "3}\n"};
  // Pieces count from 0, so the server sends the first, with two whole records and the start of a
  // third, and stops before "3}".
  reply.holds = {1};
  server.script("POST", "/s", reply);
  Streams streams;
  streams.start(server.url(), "s", "/s");
  // The server now waits for release(): both complete records must already be out.
  ASSERT_TRUE(streams.sink.wait_count("s", 2));
  EXPECT_EQ(streams.sink.data_of("s"), (std::vector<json>{{{"n", 1}}, {{"n", 2}}}));
  server.release();
  streams.join();
  EXPECT_EQ(streams.sink.data_of("s").size(), 3u);
}

TEST(RelayStream, FailuresEndInTheLastPayload) {
  FakeOllama server;
  const std::string html = "<html><body>502 Bad Gateway</body></html>";
  // Error records are not relayed as data and do not stop the stream: the record after them still
  // goes out, and the last error text, "sin memoria", ends up in the final payload.
  FakeOllama::Reply error_record = FakeOllama::ndjson_reply(
      {json{{"n", 1}}, json{{"error", "primero"}}, json{{"error", "sin memoria"}}, json{{"n", 2}}});
  FakeOllama::Reply dropped = FakeOllama::ndjson_reply({json{{"n", 1}}});
  dropped.pieces.push_back("{\"n\":2");
  dropped.cut = true;
  struct Case {
    std::string name;
    FakeOllama::Reply reply;
    std::vector<json> data;
    std::string error;
  };
  // A failed status relays no data, and its message comes from the body. An empty body gives the
  // empty string as error, not null, so the stream still counts as failed.
  const std::vector<Case> cases{
      {"error records", error_record, {{{"n", 1}}, {{"n", 2}}}, "sin memoria"},
      {"404 JSON",
       FakeOllama::error_reply(404, "model \"x\" not found"),
       {},
       "model \"x\" not found"},
      {"500 HTML", FakeOllama::raw_reply(500, html, "text/html"), {}, html},
      {"500 empty", FakeOllama::raw_reply(500, ""), {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.script("POST", "/f", c.reply);
    // A new set for each case, since they all use the id "f" and would otherwise find the payloads
    // of the case before.
    Streams streams;
    streams.run(server.url(), "f", "/f");
    EXPECT_EQ(streams.sink.data_of("f"), c.data);
    EXPECT_EQ(streams.last_of("f")["error"], c.error);
  }

  // A connection dropped mid-record: what was complete is relayed, then the
  // client's own description (not the unreachable form).
  server.script("POST", "/f", dropped);
  Streams streams;
  streams.run(server.url(), "f", "/f");
  EXPECT_EQ(streams.sink.data_of("f"), (std::vector<json>{{{"n", 1}}}));
  json read_error = streams.last_of("f")["error"];
  ASSERT_TRUE(read_error.is_string());
  EXPECT_FALSE(read_error.get<std::string>().empty());
  EXPECT_EQ(read_error.get<std::string>().find("No pude hablar"), std::string::npos);
}

TEST(RelayStream, UnreachableServer) {
  std::string closed_url;
  {
    FakeOllama gone;
    closed_url = gone.url();
  }
  Streams streams;
  streams.run(closed_url, "u", "/api/chat");
  auto payloads = streams.sink.payloads();
  // One payload in all: the failure arrives in the closing payload, with no data before it.
  ASSERT_EQ(payloads.size(), 1u);
  std::string error = payloads[0]["error"];
  EXPECT_EQ(error.rfind("No pude hablar con Ollama: ", 0), 0u) << error;
  EXPECT_GT(error.size(), std::string("No pude hablar con Ollama: ").size());
}

TEST(RelayStream, CancelWhileTheServerIsSilentTakesEffectAtTheNextChunk) {
  FakeOllama server;
  FakeOllama::Reply reply = FakeOllama::ndjson_reply(numbered("r", 3));
  reply.holds = {1};
  server.script("POST", "/s", reply);
  Streams streams;
  streams.start(server.url(), "s", "/s");
  ASSERT_TRUE(streams.sink.wait_count("s", 1));
  streams.cancels.cancel("s");
  // Nothing has arrived since, so the stream is still waiting on the server.
  EXPECT_EQ(streams.sink.payloads().size(), 1u);
  server.release();
  streams.join();
  // After the release r2 and r3 are sent, but the flag is already set and neither is relayed. The
  // closing payload still goes out, with a null error.
  EXPECT_EQ(streams.sink.data_of("s"), numbered("r", 1));
  EXPECT_EQ(streams.last_of("s")["error"], nullptr);
}

TEST(RelayStream, CancelWhileStreamingKeepsAnEarlierErrorRecord) {
  FakeOllama server;
  std::vector<json> records = numbered("r", 2);
  records.push_back(json{{"error", "aviso"}});
  std::vector<json> tail = numbered("t", 2000);
  records.insert(records.end(), tail.begin(), tail.end());
  FakeOllama::Reply reply = FakeOllama::ndjson_reply(records);
  // With 2003 records, 2 ms between pieces stretches the reply to about four seconds, which leaves
  // time for the cancel to land before the end.
  reply.gap = std::chrono::milliseconds(2);
  server.script("POST", "/s", reply);
  Streams streams;
  streams.start(server.url(), "s", "/s");
  // The error record yields no payload of its own, so the fourth one is t2 (r1, r2, t1, t2). By
  // then "aviso" has been read, and the cancel surely comes after it.
  ASSERT_TRUE(streams.sink.wait_count("s", 4));
  streams.cancels.cancel("s");
  streams.join();
  // A full run would relay every record but the error one, 2002 in all; fewer shows that the
  // cancel cut it short.
  EXPECT_LT(streams.sink.data_of("s").size(), records.size() - 1);
  EXPECT_EQ(streams.last_of("s")["error"], "aviso");
}

TEST(RelayStream, TwoStreamsInterleave) {
  FakeOllama server;
  FakeOllama::Reply a = FakeOllama::ndjson_reply(numbered("a", 2));
  FakeOllama::Reply b = FakeOllama::ndjson_reply(numbered("b", 2));
  a.holds = b.holds = {1};
  server.script("POST", "/a", a);
  server.script("POST", "/b", b);
  Streams streams;
  streams.start(server.url(), "a", "/a");
  streams.start(server.url(), "b", "/b");
  ASSERT_TRUE(streams.sink.wait_count("a", 1));
  ASSERT_TRUE(streams.sink.wait_count("b", 1));
  // Each stream is held once, so two releases are needed to let both finish. Both have relayed a
  // record by now, which shows that neither waits for the other.
  server.release(2);
  streams.join();
  EXPECT_EQ(streams.sink.data_of("a"), numbered("a", 2));
  EXPECT_EQ(streams.sink.data_of("b"), numbered("b", 2));
  EXPECT_EQ(streams.last_of("a")["error"], nullptr);
  EXPECT_EQ(streams.last_of("b")["error"], nullptr);
}

// Two streams under one id, each served by its own server so that each can
// be let go on its own.
struct SameId {
  // The servers are declared before the streams, so they are destroyed after them and are still
  // there while the streams' destructor joins its threads.
  FakeOllama first, second;
  Streams streams;
  SameId() {
    for (FakeOllama* server : {&first, &second}) {
      FakeOllama::Reply reply =
          FakeOllama::ndjson_reply(numbered(server == &first ? "one" : "two", 2));
      reply.holds = {1};
      server->script("POST", "/s", reply);
    }
    streams.start(first.url(), "x", "/s");
    // Waiting for the first stream's record before starting the second fixes which of them
    // registers the id last.
    EXPECT_TRUE(streams.sink.wait_count("x", 1));
    streams.start(second.url(), "x", "/s");
    EXPECT_TRUE(streams.sink.wait_count("x", 2));
  }
  std::vector<json> data() const { return streams.sink.data_of("x"); }
  bool relayed(const std::string& n) const {
    for (const json& d : data()) {
      if (d["n"] == n) return true;
    }
    return false;
  }
};

TEST(RelayStream, SecondStreamUnderOneIdReplacesTheFirstsFlag) {
  SameId same;
  // The id now leads to the second stream's flag only. The first can no longer be cancelled and
  // relays one2, while the second stops before two2.
  same.streams.cancels.cancel("x");
  same.first.release();
  same.second.release();
  same.streams.join();
  EXPECT_TRUE(same.relayed("one2"));
  EXPECT_FALSE(same.relayed("two2"));
}

TEST(RelayStream, FirstStreamToEndRemovesTheSharedId) {
  SameId same;
  same.first.release();
  // Number 0 is the first stream. It must have ended before the cancel below, or its removal of
  // the id might not have happened yet.
  same.streams.join_one(0);
  // The entry is gone, so this cancel reaches nobody.
  same.streams.cancels.cancel("x");
  same.second.release();
  same.streams.join();
  EXPECT_TRUE(same.relayed("two2"));
}

}  // namespace
}  // namespace tovira::test
