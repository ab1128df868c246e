// The pure rules of the cloud gateway: which addresses pass, how a key is
// trimmed, what a stream line means, which rate-limit headers are read.
#include <gtest/gtest.h>

#include "core/cloud/allowed_urls.hpp"
#include "core/cloud/event_stream.hpp"
#include "core/cloud/rate_limit.hpp"
#include "core/text/unicode_text.hpp"

namespace tovira {
namespace {

TEST(AllowedUrls, OnlyTheEightHttpsPrefixesPassByteForByte) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://api.groq.com/openai/v1/models", true},
      {"https://generativelanguage.googleapis.com/v1beta/openai/models", true},
      {"https://integrate.api.nvidia.com/v1/chat/completions", true},
      {"https://models.github.ai/catalog/models", true},
      {"https://openrouter.ai/api/v1/models", true},
      {"https://api.mistral.ai/v1/models", true},
      {"https://api.cloudflare.com/client/v4/accounts/x/ai/v1/models", true},
      {"https://ollama.com/v1/models", true},
      {"https://api.groq.com/", true},
      {"http://api.groq.com/openai/v1/models", false},   // plain scheme
      {"HTTPS://api.groq.com/openai/v1/models", false},  // scheme in capitals
      {"https://API.GROQ.COM/openai/v1/models", false},  // host in capitals
      {"https://api.groq.com", false},                   // shorter than the prefix
      {"https://api.groq.com.evil.example/", false},
      {"https://api.groq.com:8443/", false},
      {"https://evil.example/https://api.groq.com/", false},
      {" https://api.groq.com/", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(is_allowed_url(url), allowed) << url;
}

TEST(AllowedUrls, RoutesMapBothWaysAndOriginsIgnoreCaseAndPath) {
  // A route is a pair of prefixes. Mapping swaps one for the other and keeps the rest, so
  // "openai/v1/models" or "x?y=1" comes through unchanged in either direction.
  std::vector<Route> routes{{"https://api.groq.com/", "http://127.0.0.1:9/"}};
  EXPECT_EQ(routed_url("https://api.groq.com/openai/v1/models", routes),
            "http://127.0.0.1:9/openai/v1/models");
  EXPECT_EQ(unrouted_url("http://127.0.0.1:9/x?y=1", routes), "https://api.groq.com/x?y=1");
  // No route has this prefix, so the address comes back as it was.
  EXPECT_EQ(routed_url("https://ollama.com/v1", routes), "https://ollama.com/v1");
  // Scheme and host are lower-cased; path, query and fragment are dropped.
  EXPECT_EQ(url_origin("HTTPS://Api.Groq.com/a/b?c#d"), "https://api.groq.com");
  // What stands before the @ is user information, so the host here is evil.example, although the
  // text begins like the Groq address.
  EXPECT_NE(url_origin("https://api.groq.com@evil.example/"), url_origin("https://api.groq.com/"));
  EXPECT_TRUE(is_https_url("HtTpS://x/"));
  EXPECT_FALSE(is_https_url("http://x/"));
}

// White space inside the text stays, double spaces included, and text made of nothing but white
// space becomes empty.
TEST(UnicodeText, TrimsUnicodeWhiteSpaceOnlyAtTheEnds) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  sk-abc \n", "sk-abc"},
      {"\t\r\nsk-abc\r\n", "sk-abc"},
      {"\u00a0\u3000sk-abc\u2003\u0085", "sk-abc"},  // no-break, ideographic, em space, NEL
      {"sk a  b", "sk a  b"},
      {"é-key-ñ", "é-key-ñ"},
      {" \u2028 \u00a0", ""},
      {"", ""},
  };
  for (const auto& [input, trimmed] : cases) EXPECT_EQ(trim_unicode_space(input), trimmed) << input;
}

TEST(UnicodeText, CountsUtf16UnitsAndCharacters) {
  // A character up to U+FFFF is one unit, whatever its size in UTF-8: € takes three bytes but
  // counts as 1.
  EXPECT_EQ(utf16_length("abc"), 3u);
  EXPECT_EQ(utf16_length("ñé"), 2u);
  EXPECT_EQ(utf16_length("€"), 1u);
  EXPECT_EQ(utf16_length("😀"), 2u);  // a surrogate pair
  // Counts characters, not units or bytes: a, ñ and 😀 are 3 characters, though they take 4 UTF-16
  // units and 7 bytes. A cut by units would split the pair.
  EXPECT_EQ(first_characters("añ😀b", 3), "añ😀");
  // A limit beyond the end returns the whole text.
  EXPECT_EQ(first_characters("ab", 300), "ab");
}

TEST(EventLines, ReadsDataLinesAndIgnoresTheRest) {
  using Kind = EventLine::Kind;
  struct Case {
    std::string line;
    Kind kind;
    // Compared for kEvent rows alone; the other rows leave it null.
    json data;
    // Empty unless the row is kError.
    std::string error;
  };
  // The field name must be lower-case "data" with its colon; blanks around the line and a final CR
  // don't matter. [DONE] counts when it is the whole value, and a value that isn't JSON is
  // ignored. An "error" member makes the line an error even when it is null; its message is used
  // if it is a string with visible text, otherwise "Error del proveedor" stands in. In the last
  // row the invalid byte ff becomes U+FFFD, and the event is kept.
  const std::vector<Case> cases = {
      {R"(data: {"a":1})", Kind::kEvent, json{{"a", 1}}, ""},
      {"data:{\"a\":1}\r", Kind::kEvent, json{{"a", 1}}, ""},
      {"  data:   [1,2]  ", Kind::kEvent, json{1, 2}, ""},
      {"data: [DONE]", Kind::kDone, nullptr, ""},
      {"data:[DONE]\r", Kind::kDone, nullptr, ""},
      {"data: [DONE] later", Kind::kIgnored, nullptr, ""},
      {": keep-alive", Kind::kIgnored, nullptr, ""},
      {"event: message", Kind::kIgnored, nullptr, ""},
      {"id: 7", Kind::kIgnored, nullptr, ""},
      {"Data: {\"a\":1}", Kind::kIgnored, nullptr, ""},
      {"data", Kind::kIgnored, nullptr, ""},
      {"data:", Kind::kIgnored, nullptr, ""},
      {"data: not json", Kind::kIgnored, nullptr, ""},
      {R"(data: {"error":{"message":"Cuota agotada","code":429}})", Kind::kError, nullptr,
       "Cuota agotada"},
      {R"(data: {"error":null})", Kind::kError, nullptr, "Error del proveedor"},
      {R"(data: {"error":"texto suelto"})", Kind::kError, nullptr, "Error del proveedor"},
      {R"(data: {"error":{"message":42}})", Kind::kError, nullptr, "Error del proveedor"},
      {R"(data: {"error":{"message":"","code":"rate_limit_exceeded"}})", Kind::kError, nullptr,
       "Error del proveedor"},
      {"data: {\"error\":{\"message\":\" \\u00a0\\t\"}}", Kind::kError, nullptr,
       "Error del proveedor"},
      {"data: {\"c\":\"\xff\"}", Kind::kEvent, json{{"c", "\xef\xbf\xbd"}}, ""},
  };
  for (const auto& c : cases) {
    EventLine line = read_event_line(c.line);
    EXPECT_EQ(line.kind, c.kind) << c.line;
    // Data is parsed for events alone, as the other kinds have no JSON to compare and parse throws
    // on empty text. Comparing parsed values leaves spacing and member order out of the test.
    if (c.kind == Kind::kEvent) {
      EXPECT_EQ(json::parse(line.data), c.data) << c.line;
    }
    EXPECT_EQ(line.error, c.error) << c.line;
  }
}

TEST(EventLines, ReaderJoinsSplitLinesAndStopsAtTheEnd) {
  EventStreamReader reader;
  std::vector<json> seen;
  // Parses the view at once into a json of its own, so nothing in `seen` depends on the reader's
  // buffer.
  auto keep = [&](std::string_view event) { seen.push_back(json::parse(event)); };
  // The first line arrives in three pieces. The first two hold no line end, so no event can come
  // out yet.
  EXPECT_FALSE(reader.feed("da", keep));
  EXPECT_FALSE(reader.feed("ta: {\"n\"", keep));
  // Finishes the first line, passes over a blank one and brings a second, ended by CR LF: two
  // events from one call.
  EXPECT_FALSE(reader.feed(":1}\n\ndata: {\"n\":2}\r\n", keep));
  EXPECT_EQ(seen, (std::vector<json>{json{{"n", 1}}, json{{"n", 2}}}));
  // [DONE] ends the stream in the middle of a chunk; the line with n = 3 behind it never reaches
  // `keep`.
  auto end = reader.feed("data: [DONE]\ndata: {\"n\":3}\n", keep);
  ASSERT_TRUE(end);
  // A normal end carries no error text.
  EXPECT_FALSE(end->error);
  // The end is remembered: later input reports it again and yields no event, so `seen` stays at
  // two.
  EXPECT_TRUE(reader.feed("data: {\"n\":4}\n", keep));
  EXPECT_EQ(seen.size(), 2u);
}

TEST(RateLimitRecord, PrefersRequestHeadersAndFallsBackOnMissingOrUnprintable) {
  struct Case {
    HttpHeaders headers;
    json expected;
  };
  // The three members are present even with no header to fill them; a missing value is null.
  const json none = json{{"limit", nullptr}, {"remaining", nullptr}, {"reset", nullptr}};
  // A "-requests" header wins over the general one (14, not 99), and retry-after fills "reset"
  // when no reset header is given. Names match in any case. A value with non-ASCII bytes or the
  // control character 01 counts as missing, so "remaining" falls back to 3, but an empty value or
  // one with a tab is kept. The "d\xc3\xad" literal is split because the following "a" would be
  // read as another hex digit.
  const std::vector<Case> cases = {
      {{}, none},
      {{{"x-ratelimit-remaining-requests", "14"},
        {"x-ratelimit-remaining", "99"},
        {"x-ratelimit-limit-requests", "1000"},
        {"x-ratelimit-reset-requests", "1m26.4s"},
        {"retry-after", "30"}},
       json{{"limit", "1000"}, {"remaining", "14"}, {"reset", "1m26.4s"}}},
      {{{"X-RateLimit-Remaining", "7"}, {"X-RATELIMIT-LIMIT", "20"}, {"Retry-After", "30"}},
       json{{"limit", "20"}, {"remaining", "7"}, {"reset", "30"}}},
      {{{"x-ratelimit-remaining-requests",
         "d\xc3\xad"
         "a"},
        {"x-ratelimit-remaining", "3"}},
       json{{"limit", nullptr}, {"remaining", "3"}, {"reset", nullptr}}},
      {{{"x-ratelimit-limit-requests", "\x01"}}, none},
      {{{"x-ratelimit-limit-requests", ""}, {"retry-after", "a\tb"}},
       json{{"limit", ""}, {"remaining", nullptr}, {"reset", "a\tb"}}},
  };
  for (const auto& c : cases) {
    // The record sits under the single member "_h".
    EXPECT_EQ(rate_limit_record(c.headers), (json{{"_h", c.expected}}));
  }
}

}  // namespace
}  // namespace tovira
