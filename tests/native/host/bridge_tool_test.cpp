/*
 * Runs the bridge as a separate process and checks its line protocol: one JSON request per line,
 * one JSON answer back. Bad lines must be answered with an error and leave the process able to
 * serve the next call.
 */
#include <gtest/gtest.h>

#include "core/json/json_depth.hpp"
#include "support/bridge_process.hpp"
#include "support/nested_json.hpp"

namespace tovira::test {
namespace {

TEST(BridgeTool, AnswersUnknownAndMalformedCallsAndKeepsGoing) {
  BridgeProcess bridge;
  EXPECT_EQ(bridge.call("nope")["err"], "Command nope not found");
  bridge.send_line("this is not json");
  json refused = bridge.next_line();
  EXPECT_TRUE(refused["call"].is_null());
  EXPECT_TRUE(refused["err"].is_string());
  // The malformed line was sent raw and took no call number, so this second call is number 2.
  EXPECT_EQ(bridge.call("cancel", json{{"id", "x"}, {"extra", true}}),
            (json{{"call", 2}, {"ok", nullptr}}));
}

TEST(BridgeTool, RefusesLinesNestedTooDeepAndKeepsGoing) {
  BridgeProcess bridge;
  // The line's own object and "args" hold the nested value: two levels.
  const std::string at_limit = nested_json(kMaxJsonDepth - 2);
  const std::string prefix = R"({"call":7,"cmd":"cancel","args":{"id":"x","extra":)";
  bridge.send_line(prefix + at_limit + "}}");
  EXPECT_EQ(bridge.next_line(), (json{{"call", 7}, {"ok", nullptr}}));
  // One level over the limit, then 100,000 levels. The call number 7 is not echoed, as the whole
  // line is refused.
  for (const std::string& deep : {nested_json(kMaxJsonDepth - 1), nested_json(100000, true)}) {
    bridge.send_line(prefix + deep + "}}");
    json refused = bridge.next_line();
    EXPECT_TRUE(refused["call"].is_null());
    EXPECT_EQ(refused["err"], "Petición no válida: se espera {\"call\", \"cmd\", \"args\"}");
  }
  EXPECT_EQ(bridge.call("cancel", json{{"id", "x"}}), (json{{"call", 1}, {"ok", nullptr}}));
}

TEST(BridgeTool, ExitsCleanlyWhenInputCloses) {
  BridgeProcess bridge;
  bridge.send("cancel", json{{"id", "a"}});
  // The request sent before the input closes must still be answered, and only then does the
  // process end with status 0.
  bridge.close_input();
  EXPECT_EQ(bridge.next_line(), (json{{"call", 1}, {"ok", nullptr}}));
  EXPECT_EQ(bridge.wait_exit(), 0);
}

TEST(BridgeTool, RefusesUnknownOptions) {
  BridgeProcess bridge({"--no-such-option", "x"});
  EXPECT_EQ(bridge.wait_exit(), 2);
}

}  // namespace
}  // namespace tovira::test
