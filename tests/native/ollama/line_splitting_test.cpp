// The stream reader must give the same events however the body is cut into
// chunks: a record is complete only at its line feed.
#include <gtest/gtest.h>

#include "core/ollama/stream_reader.hpp"
#include "support/recording_sink.hpp"

namespace tovira::test {
namespace {

// Records, a non-JSON line, a blank line, a CRLF line, an error record in the
// middle, invalid UTF-8 inside a string, and a last record with no line feed
// that carries an `error` member (which is then data, not an error).
const std::string kBody =
    "{\"n\":1}\n"
    "not json\n"
    "\n"
    "  {\"n\":2,\"s\":\"ca\xc3\xb1\xc3\xb3n\"}\r\n"
    "{\"error\":\"sin memoria\"}\n"
    "[3,\"a\xff"
    "b\"]\n"
    "{\"error\":\"ultimo\",\"n\":4}";

const std::vector<json> kExpectedPayloads{
    {{"id", "s"}, {"data", {{"n", 1}}}, {"done", false}, {"error", nullptr}},
    {{"id", "s"},
     {"data", {{"n", 2}, {"s", "ca\xc3\xb1\xc3\xb3n"}}},
     {"done", false},
     {"error", nullptr}},
    {{"id", "s"},
     {"data",
      {3,
       "a\xef\xbf\xbd"
       "b"}},
     {"done", false},
     {"error", nullptr}},
    {{"id", "s"}, {"data", {{"error", "ultimo"}, {"n", 4}}}, {"done", false}, {"error", nullptr}},
    {{"id", "s"}, {"data", nullptr}, {"done", true}, {"error", "sin memoria"}},
};

std::vector<json> read_in_pieces(const std::vector<std::string_view>& pieces) {
  RecordingSink sink;
  StreamReader reader(sink, "s");
  for (std::string_view piece : pieces) reader.on_chunk(piece);
  reader.finish();
  return sink.payloads();
}

TEST(LineSplitting, EverySplitPointGivesTheSameEvents) {
  std::string_view body = kBody;
  EXPECT_EQ(read_in_pieces({body}), kExpectedPayloads);
  for (size_t cut = 0; cut <= body.size(); ++cut) {
    for (size_t second = cut; second <= body.size(); second += 7) {
      auto pieces = {body.substr(0, cut), body.substr(cut, second - cut), body.substr(second)};
      ASSERT_EQ(read_in_pieces(pieces), kExpectedPayloads) << "cuts at " << cut << ", " << second;
    }
  }
}

TEST(LineSplitting, OneByteAtATime) {
  std::vector<std::string_view> bytes;
  for (size_t i = 0; i < kBody.size(); ++i) bytes.push_back(std::string_view(kBody).substr(i, 1));
  EXPECT_EQ(read_in_pieces(bytes), kExpectedPayloads);
}

TEST(LineSplitting, RecordIsEmittedWhenItsLineFeedArrives) {
  RecordingSink sink;
  StreamReader reader(sink, "s");
  reader.on_chunk("{\"a\":");
  EXPECT_TRUE(sink.payloads().empty());
  reader.on_chunk("1}\n{\"b\":2}\n{\"c\"");
  EXPECT_EQ(sink.data_of("s"), (std::vector<json>{{{"a", 1}}, {{"b", 2}}}));
  reader.on_chunk(":3}\n");
  EXPECT_EQ(sink.data_of("s").size(), 3u);
}

TEST(LineSplitting, UnparsableTailIsDroppedAndLastErrorRecordWins) {
  auto payloads = read_in_pieces({"{\"error\":\"uno\"}\n{\"error\":\"dos\"}\n{\"n\":"});
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(payloads[0], (json{{"id", "s"}, {"data", nullptr}, {"done", true}, {"error", "dos"}}));
}

}  // namespace
}  // namespace tovira::test
