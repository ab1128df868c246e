// The quick canonical form of server records must be exactly what the
// general parser and printer give (compact, keys in byte order at every
// level, invalid UTF-8 replaced), and must step aside whenever it is unsure.
#include <gtest/gtest.h>

#include <random>

#include "core/ollama/canonical_json.hpp"
#include "core/ollama/reply_text.hpp"

namespace tovira::test {
namespace {

// Runs the quick path and checks it against parse_server_json + to_compact:
// when it writes, the text must be byte for byte the general one; when the
// general parser rejects the input, the quick path must not write. Returns
// whether the quick path wrote.
bool agrees_with_general_parser(std::string_view input) {
  JsonCanonicaliser canonical;
  std::string out = "prefix";
  CanonicalResult result = canonical.append(input, out);
  json general = parse_server_json(input);
  if (!result.written) {
    EXPECT_EQ(out, "prefix") << "input: " << input;
    return false;
  }
  EXPECT_FALSE(general.is_discarded()) << "accepted invalid input: " << input;
  if (general.is_discarded()) return true;
  EXPECT_EQ(out, "prefix" + to_compact(general)) << "input: " << input;
  const std::string* error = error_member(general);
  if (error) {
    EXPECT_EQ(out.substr(result.error_offset, result.error_size), to_compact(json(*error)))
        << "input: " << input;
  } else {
    EXPECT_EQ(result.error_size, 0u) << "input: " << input;
  }
  return true;
}

struct Case {
  std::string input;
  bool quick;  // the quick path is expected to handle it (else it defers)
};

TEST(CanonicalJson, MatchesTheGeneralParserOnTrickyInputs) {
  const std::vector<Case> cases{
      // Objects, nesting, order, white space.
      {R"({"model":"m","created_at":"t","message":{"role":"assistant","content":"x"},"done":false})",
       true},
      {" \t{ \"b\" : 1 ,\r\n \"a\" : [ 1 , { \"z\" : null , \"y\" : true } , [ ] ] } \r\n", true},
      {R"([{"b":1,"a":2},{"d":{"f":false,"e":{}},"c":[]}])", true},
      {R"({"é":1,"e":2,"z":3,"E":4,"":5,"ab":6,"a":7})", true},
      {R"({"aa":1,"a":2,"a\u0000":3})", false},
      {"{}", true},
      {"[]", true},
      // Scalars at the top.
      {"\"text\"", true},
      {"  42  ", true},
      {"true", true},
      {"null", true},
      // Numbers.
      {"[0,-1,123456789,-9223372036854775808,18446744073709551615]", true},
      {"[-9223372036854775809]", false},
      {"[18446744073709551616]", false},
      {"[1.5]", false},
      {"[1e3]", false},
      {"[1E-3]", false},
      {"[-0]", false},
      {"[-0.0]", false},
      {"[0.1e+2]", false},
      // Strings: escapes, unicode, control characters.
      {R"(["a\"b\\c\/d\b\f\n\r\t"])", true},
      {R"(["\u00e9\u20ac\ud83d\ude00\u0001\u001f\u007f\u0041"])", true},
      {R"({"error":"sin \"memoria\" \u00e9","n":1})", true},
      {R"({"error":5})", true},
      {R"({"n":{"error":"dentro"}})", true},
      {"[\"raw \x7f del\"]", true},
      {"[\"ca\xc3\xb1\xc3\xb3n \xe2\x82\xac \xf0\x9f\x98\x80\"]", true},
      // Invalid UTF-8 inside strings is replaced; in keys it is deferred.
      {"[\"a\xff"
       "b\xc3\"]",
       true},
      {"{\"k\":\"\xe0\x80\xaf \xed\xa0\x80 \xf4\x90\x80\x80\"}", true},
      {"{\"k\xff\":1}", false},
      // Keys the quick path leaves to the general parser.
      {R"({"a\u0062":1})", false},
      {R"({"a":1,"a":2})", false},
      {R"({"a":{"x":1,"y":2,"x":3}})", false},
      {std::string(70, '[') + std::string(70, ']'), false},
      {"\xef\xbb\xbf{\"a\":1}", false},
      // Invalid inputs.
      {"", false},
      {"   ", false},
      {"{", false},
      {R"({"a":1)", false},
      {R"({"a":1,})", false},
      {R"({"a" 1})", false},
      {R"({a:1})", false},
      {"[1,]", false},
      {"[1 2]", false},
      {R"(["abc)", false},
      {R"(["a\"])", false},
      {R"(["\x"])", false},
      {R"(["\u12"])", false},
      {R"(["\ud800"])", false},
      {R"(["\udc00"])", false},
      {R"(["\ud800\u0041"])", false},
      {"[\"tab\there\"]", false},
      {"[01]", false},
      {"[-]", false},
      {"[+1]", false},
      {"[1.]", false},
      {"tru", false},
      {"nul", false},
      {"truex", false},
      {"{} {}", false},
      {"[1]x", false},
      {"{\"a\":1}\x01", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(agrees_with_general_parser(c.input), c.quick) << "input: " << c.input;
  }
}

// Every prefix and many one-byte changes of realistic records: the quick
// path never disagrees with the general parser, whatever it is given.
TEST(CanonicalJson, AgreesOnCutAndDamagedRecords) {
  const std::vector<std::string> records{
      R"({"model":"qwen3:4b","created_at":"2024-05-01T10:00:00.123Z","message":{"role":"assistant","content":"Hola, \"mundo\" \u00e9\n"},"done":false})",
      R"({"done":true,"total_duration":5589157167,"eval_count":290,"context":[1,2,3],"done_reason":"stop"})",
      R"({"error":"model \"x\" not found","status":[{"b":null,"a":[true,false]}]})",
  };
  const std::string replacements = "\"\\{}[],:0-. \xff\xc3\x80nu";
  std::mt19937 random(7);
  for (const std::string& record : records) {
    ASSERT_TRUE(agrees_with_general_parser(record));
    for (size_t cut = 0; cut < record.size(); ++cut) {
      agrees_with_general_parser(std::string_view(record).substr(0, cut));
    }
    for (int round = 0; round < 2000; ++round) {
      std::string damaged = record;
      damaged[random() % damaged.size()] = replacements[random() % replacements.size()];
      agrees_with_general_parser(damaged);
    }
  }
}

TEST(CanonicalJson, ScratchSpaceCarriesNothingOverBetweenCalls) {
  JsonCanonicaliser canonical;
  std::string out;
  EXPECT_TRUE(canonical.append(R"({"b":{"d":1,"c":2},"a":"x"})", out).written);
  EXPECT_FALSE(canonical.append(R"({"b":{"d":1,"c":)", out).written);
  CanonicalResult result = canonical.append(R"({"z":1,"error":"e"})", out);
  EXPECT_TRUE(result.written);
  EXPECT_EQ(out, R"({"a":"x","b":{"c":2,"d":1}}{"error":"e","z":1})");
  EXPECT_EQ(out.substr(result.error_offset, result.error_size), "\"e\"");
}

}  // namespace
}  // namespace tovira::test
