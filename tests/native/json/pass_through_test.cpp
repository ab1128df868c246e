// Records the relays pass on as they came must mean exactly what the
// general parser makes of them, with the same `error` member, and must be
// compact; whatever the check is unsure of is rebuilt from the parser's
// value, which must again read as that value.
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "core/json/json_depth.hpp"
#include "core/json/pass_through.hpp"
#include "core/json/relay_record.hpp"
#include "support/nested_json.hpp"

namespace tovira::test {
namespace {

// What the general parser says the record's "error" member is, to compare
// with the error text a relay found.
std::optional<json> parser_error(const json& general) {
  if (!general.is_object() || !general.contains("error")) return std::nullopt;
  return general["error"];
}

std::optional<json> error_value(std::string_view error_text) {
  if (error_text.empty()) return std::nullopt;
  return json::parse(error_text);
}

// Runs the check and, when it accepts, compares with parse_server_json:
// same value, same error member, nothing a line reader would cut. Then the
// reader: whatever it gives reads as the parser's value, with its error.
// Returns whether the check accepted.
bool passes_as_is(std::string_view input) {
  SCOPED_TRACE("input: " + std::string(input));
  PassThrough check = check_pass_through(input);
  json general = parse_server_json(input);
  RelayRecordReader reader;
  std::optional<RelayRecord> record = reader.read(input);
  EXPECT_EQ(record.has_value(), !general.is_discarded());
  if (record) {
    EXPECT_EQ(json::parse(record->text, nullptr, false), general);
    EXPECT_EQ(error_value(record->error), parser_error(general));
    EXPECT_EQ(record->text.find_first_of("\n\r"), std::string_view::npos);
    if (check.accepted) {
      EXPECT_EQ(record->text.data(), input.data()) << "not passed as it came";
    }
  }
  if (!check.accepted) {
    EXPECT_TRUE(check.error.empty());
    return false;
  }
  EXPECT_FALSE(general.is_discarded()) << "accepted invalid input";
  // What a strict reader of the relayed text gets is what the relay meant.
  EXPECT_EQ(json::parse(input, nullptr, false), general);
  EXPECT_EQ(error_value(check.error), parser_error(general));
  return true;
}

struct Case {
  std::string input;
  bool as_is;  // expected to pass unchanged (else the rebuild handles it)
};

TEST(PassThrough, PassesOnlyCompactValidRecords) {
  const std::vector<Case> cases{
      // What Ollama sends: compact, keys in its own order, escaped markup.
      {R"({"model":"m","created_at":"t","message":{"role":"assistant","content":"\u003cb\u003e x"},"done":false})",
       true},
      {R"({"done":true,"total_duration":5589157167,"eval_count":290,"context":[1,2,3]})", true},
      {R"({"b":1,"a":[1,{"z":null,"y":true},[]]})", true},
      {"{}", true},
      {"[]", true},
      {"\"text\"", true},
      {"42", true},
      {"null", true},
      // Numbers: every form, as long as every reader gets the same finite value.
      {"[0,-1,1.5,-0.25,1e3,1E-3,0.1e+2,-9223372036854775809,18446744073709551616]", true},
      {"[1e99,1e300,-1.7976931348623157e+308,5e-324]", true},
      {"[" + std::string(41, '9') + "]", true},
      {"[1e400]", false},
      {"[-1e309]", false},
      {"[1e-400]", false},
      {"[" + std::string(400, '9') + "]", false},
      // Strings: escapes and UTF-8 checked, surrogates paired.
      {R"(["a\"b\\c\/d\b\f\n\r\t\u0000"])", true},
      {R"(["\u00e9\ud83d\ude00"])", true},
      {"[\"ca\xc3\xb1\xc3\xb3n \xe2\x82\xac \xf0\x9f\x98\x80 \x7f\"]", true},
      {"[\"a\xff\"]", false},
      {"[\"\xe0\x80\xaf\"]", false},
      {"[\"\xed\xa0\x80\"]", false},
      {"[\"\xf0\x9f\x98\"]", false},
      {R"(["\ud800"])", false},
      {R"(["\udc00"])", false},
      {R"(["\ud800\u0041"])", false},
      {R"(["\x"])", false},
      {R"(["\u12"])", false},
      {"[\"tab\there\"]", false},
      // The error member: at the top only, the last one, any value, its key
      // however it is spelt.
      {R"({"error":"sin \"memoria\" \u00e9","n":1})", true},
      {R"({"error":5})", true},
      {R"({"error":{"message":"m","code":429}})", true},
      {R"({"n":{"error":"dentro"}})", true},
      {R"(["error",{"error":1}])", true},
      {R"({"error":"a","error":"b"})", true},
      {R"({"error":"a","error":null})", true},
      {R"({"errors":"x","error2":"y","erro":"z"})", true},
      {R"({"\u0065rror":"disguised"})", true},
      {R"({"error":"a","err\u006fr":"b"})", true},
      {R"({"e\"rror":"x","a\\b":1})", true},
      // White space anywhere outside strings goes to the rebuild.
      {" {}", false},
      {"{} ", false},
      {"{\"a\":1}\r", false},
      {"{\"a\": 1}", false},
      {"[1, 2]", false},
      {"{ \"error\" : \"espaciado\" }", false},
      // Depth, byte order mark, invalid text.
      {nested_json(kMaxJsonDepth), true},
      {nested_json(kMaxJsonDepth, true), true},
      {nested_json(kMaxJsonDepth + 1), false},
      {nested_json(kMaxJsonDepth + 1, true), false},
      {"\xef\xbb\xbf{\"a\":1}", false},
      {"", false},
      {"{", false},
      {R"({"a":1)", false},
      {R"({"a":1,})", false},
      {R"({"a"1})", false},
      {R"({a:1})", false},
      {"[1,]", false},
      {"[01]", false},
      {"[-]", false},
      {"[+1]", false},
      {"[1.]", false},
      {"[.5]", false},
      {"[1e]", false},
      {"tru", false},
      {"truex", false},
      {"{}{}", false},
      {"[1]x", false},
      {"{\"a\":1}\x01", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(passes_as_is(c.input), c.as_is) << "input: " << c.input;
  }
}

// Every prefix and many one-byte changes of realistic records: whatever
// the check accepts, or the reader rebuilds, the general parser reads the
// same way.
TEST(PassThrough, AgreesOnCutAndDamagedRecords) {
  const std::vector<std::string> records{
      R"({"model":"qwen3:4b","created_at":"2024-05-01T10:00:00.123Z","message":{"role":"assistant","content":"Hola, \"mundo\" \u00e9\n","thinking":"\ud83d\ude00"},"done":false})",
      R"({"done":true,"total_duration":5589157167,"eval_count":290,"context":[1,2,3],"logprob":-0.125e-3})",
      R"({"error":"model \"x\" not found","status":[{"b":null,"a":[true,false]}],"error":"again"})",
      R"({"choices":[{"delta":{"content":"x"}}],"error":{"message":"cuota","code":429}})",
  };
  const std::string replacements = "\"\\{}[],:0-.eE \xff\xc3\x80nu9";
  std::mt19937 random(11);
  for (const std::string& record : records) {
    ASSERT_TRUE(passes_as_is(record));
    for (size_t cut = 0; cut < record.size(); ++cut) {
      passes_as_is(std::string_view(record).substr(0, cut));
    }
    for (int round = 0; round < 3000; ++round) {
      std::string damaged = record;
      damaged[random() % damaged.size()] = replacements[random() % replacements.size()];
      passes_as_is(damaged);
    }
  }
}

// The rebuild prints the parser's value compact, members in byte order, and
// still finds the error member; only a string error is an error text.
TEST(RelayRecord, RebuildsWhatTheCheckRefusesAndReadsTheErrorText) {
  struct ReadCase {
    std::string input;
    std::optional<std::string> text;  // nothing: not a record
    std::optional<std::string> error;
  };
  const std::vector<ReadCase> cases{
      {R"({"b":1,"a":2})", R"({"b":1,"a":2})", std::nullopt},
      {" { \"b\" : 1 , \"a\" : 2 }\r", R"({"a":2,"b":1})", std::nullopt},
      {"{\"error\" : \"sin \\u00e9 \xff\"}", "{\"error\":\"sin \xc3\xa9 \xef\xbf\xbd\"}",
       "sin \xc3\xa9 \xef\xbf\xbd"},
      {R"({"err\u006fr":"disfrazado","z":[1e-400]})", R"({"error":"disfrazado","z":[0.0]})",
       "disfrazado"},
      {R"({"error":{"message":"m"}})", R"({"error":{"message":"m"}})", std::nullopt},
      {"not json", std::nullopt, std::nullopt},
  };
  RelayRecordReader reader;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.input);
    std::optional<RelayRecord> record = reader.read(c.input);
    ASSERT_EQ(record.has_value(), c.text.has_value());
    if (!record) continue;
    EXPECT_EQ(record->text, *c.text);
    EXPECT_EQ(error_text(*record), c.error);
  }
}

}  // namespace
}  // namespace tovira::test
