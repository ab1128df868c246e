// Records the relay passes on as they came must mean exactly what the
// general parser makes of them, with the same `error` member, and must be
// compact; whatever the check is unsure of goes to the rebuild.
#include <gtest/gtest.h>

#include <random>

#include "core/ollama/compact_json.hpp"
#include "core/ollama/reply_text.hpp"

namespace tovira::test {
namespace {

// Runs the check and, when it accepts, compares with parse_server_json:
// same value, same error member, no line feed. Returns whether it accepted.
bool passes_as_is(std::string_view input) {
  CompactCheck check = check_compact_json(input);
  if (!check.accepted) {
    EXPECT_EQ(check.error_size, 0u) << "input: " << input;
    return false;
  }
  json general = parse_server_json(input);
  EXPECT_FALSE(general.is_discarded()) << "accepted invalid input: " << input;
  if (general.is_discarded()) return true;
  // What a strict reader of the relayed text gets is what the relay meant.
  json relayed = json::parse(input, nullptr, false);
  EXPECT_EQ(relayed, general) << "input: " << input;
  EXPECT_EQ(input.find_first_of("\n\r"), std::string_view::npos) << "input: " << input;
  const std::string* error = error_member(general);
  if (error) {
    EXPECT_GT(check.error_size, 0u) << "input: " << input;
    json literal = json::parse(input.substr(check.error_offset, check.error_size), nullptr, false);
    EXPECT_EQ(literal, json(*error)) << "input: " << input;
  } else {
    EXPECT_EQ(check.error_size, 0u) << "input: " << input;
  }
  return true;
}

struct Case {
  std::string input;
  bool as_is;  // expected to pass unchanged (else the rebuild handles it)
};

TEST(CompactJson, PassesOnlyCompactValidRecords) {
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
      // Numbers: every form, but none long enough to overflow a reader.
      {"[0,-1,1.5,-0.25,1e3,1E-3,0.1e+2,-9223372036854775809,18446744073709551616]", true},
      {"[1e99]", true},
      {"[1e400]", false},
      {"[" + std::string(41, '9') + "]", false},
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
      // The error member: at the top only, the last one, only as text.
      {R"({"error":"sin \"memoria\" \u00e9","n":1})", true},
      {R"({"error":5})", true},
      {R"({"n":{"error":"dentro"}})", true},
      {R"({"error":"a","error":"b"})", true},
      {R"({"error":"a","error":null})", true},
      {R"({"errors":"x","error2":"y"})", true},
      {R"({"\u0065rror":"disguised"})", false},
      // White space anywhere outside strings goes to the rebuild.
      {" {}", false},
      {"{} ", false},
      {"{\"a\":1}\r", false},
      {"{\"a\": 1}", false},
      {"[1, 2]", false},
      // Depth, byte order mark, invalid text.
      {std::string(64, '[') + std::string(64, ']'), true},
      {std::string(66, '[') + std::string(66, ']'), false},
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
// the check accepts, the general parser reads the same way.
TEST(CompactJson, AgreesOnCutAndDamagedRecords) {
  const std::vector<std::string> records{
      R"({"model":"qwen3:4b","created_at":"2024-05-01T10:00:00.123Z","message":{"role":"assistant","content":"Hola, \"mundo\" \u00e9\n","thinking":"\ud83d\ude00"},"done":false})",
      R"({"done":true,"total_duration":5589157167,"eval_count":290,"context":[1,2,3],"logprob":-0.125e-3})",
      R"({"error":"model \"x\" not found","status":[{"b":null,"a":[true,false]}],"error":"again"})",
  };
  const std::string replacements = "\"\\{}[],:0-.eE \xff\xc3\x80nu";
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

}  // namespace
}  // namespace tovira::test
