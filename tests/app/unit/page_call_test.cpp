/*
 * Checks how a text from the page becomes a command call and how its outcome goes back as text.
 * Reading either yields a call or one of two errors, refused for a bad secret and malformed for a
 * bad shape, and the tables pin down which one wins. The remaining tests cover making and
 * comparing secrets and the JSON form of answers.
 */
#include <gtest/gtest.h>

#include "app/page_call.hpp"
#include "support/nested_json.hpp"

namespace tovira::app {
namespace {

// As long as the secrets make_bridge_secret() produces, so the cases below can vary the content
// and the length separately.
const std::string kSecret(64, 'a');

// Absent and null arguments both become an empty object, so a command needn't tell them apart. An
// array is passed on unchanged, and an extra key such as "id" doesn't spoil the call.
TEST(PageCall, ReadsCallsThatCarryTheSecret) {
  struct Case {
    std::string text;
    std::string cmd;
    json args;
  };
  const Case cases[] = {
      {R"({"secret":")" + kSecret + R"(","cmd":"cancel","args":{"id":"x"}})",
       "cancel",
       {{"id", "x"}}},
      {R"({"secret":")" + kSecret + R"(","cmd":"sys_info"})", "sys_info", json::object()},
      {R"({"secret":")" + kSecret + R"(","cmd":"sys_info","args":null})", "sys_info",
       json::object()},
      {R"({"secret":")" + kSecret + R"(","cmd":"x","args":[1],"id":7})", "x", json::array({1})},
  };
  for (const Case& c : cases) {
    // The call is asserted, not expected, because the lines after it dereference it.
    PageCallRead read = read_page_call(c.text, kSecret);
    ASSERT_TRUE(read.call) << c.text;
    EXPECT_EQ(read.call->cmd, c.cmd);
    EXPECT_EQ(read.call->args, c.args);
  }
}

// The error shows the order of the checks: a wrong secret is refused even with a good command,
// while a missing or numeric command counts as malformed only once the secret matches. The secret
// with one more "a" has 65 characters and must fail, so a matching beginning is not enough. Text
// that isn't a JSON object has no secret to look at and is malformed.
TEST(PageCall, RefusesCallsWithoutTheSecretAndMalformedOnes) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"cmd":"cancel","args":{"id":"x"}})", kCallRefused},
      {R"({"secret":"","cmd":"cancel"})", kCallRefused},
      {R"({"secret":")" + std::string(64, 'b') + R"(","cmd":"cancel"})", kCallRefused},
      {R"({"secret":")" + kSecret + R"(a","cmd":"cancel"})", kCallRefused},
      {R"({"secret":1,"cmd":"cancel"})", kCallRefused},
      {R"({"secret":")" + kSecret + R"("})", kCallMalformed},
      {R"({"secret":")" + kSecret + R"(","cmd":5})", kCallMalformed},
      {R"(["cancel"])", kCallMalformed},
      {"{not json", kCallMalformed},
      // Too deep to handle without exhausting the stack: refused before it is read.
      {R"({"secret":")" + kSecret + R"(","cmd":"cancel","args":)" +
           tovira::test::nested_json(100000) + "}",
       kCallMalformed},
      {"", kCallMalformed},
  };
  for (const auto& [text, error] : cases) {
    PageCallRead read = read_page_call(text, kSecret);
    EXPECT_FALSE(read.call) << text;
    EXPECT_EQ(read.error, error) << text;
  }
}

TEST(PageCall, AnEmptyExpectedSecretRefusesEverything) {
  EXPECT_FALSE(read_page_call(R"({"secret":"","cmd":"cancel"})", "").call);
  EXPECT_FALSE(same_secret("", ""));
}

// Sixty-four hex digits carry 32 bytes. Two secrets made in a row must differ, which rules out a
// fixed value.
TEST(PageCall, SecretsAreFreshLongHexTexts) {
  std::string first = make_bridge_secret();
  std::string second = make_bridge_secret();
  EXPECT_EQ(first.size(), 64u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first, second);
  EXPECT_TRUE(same_secret(first, first));
  EXPECT_FALSE(same_secret(first, second));
}

// Answers are parsed before they are compared, so spacing and escaping are free to change. A null
// result must still appear under "ok", since the key is what tells success from failure; quotes,
// line breaks and accented letters must survive the trip.
TEST(PageCall, AnswersAreJsonHoldingTheResultOrTheError) {
  const json result = {{"texto", "comillas \" y\nsaltos"}, {"n", {1, 2.5, nullptr}}};
  const std::pair<Outcome, json> cases[] = {
      {Outcome{true, result, ""}, {{"ok", result}}},
      {Outcome{true, nullptr, ""}, {{"ok", nullptr}}},
      {Outcome{false, nullptr, "No se pudo \"leer\" «ajustes»\n"},
       {{"err", "No se pudo \"leer\" «ajustes»\n"}}},
  };
  for (const auto& [outcome, expected] : cases) {
    EXPECT_EQ(json::parse(call_answer_text(outcome)), expected) << expected.dump();
  }
}

}  // namespace
}  // namespace tovira::app
