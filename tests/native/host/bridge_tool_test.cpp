#include <gtest/gtest.h>

#include "support/bridge_process.hpp"

namespace tovira::test {
namespace {

TEST(BridgeTool, AnswersUnknownAndMalformedCallsAndKeepsGoing) {
  BridgeProcess bridge;
  EXPECT_EQ(bridge.call("nope")["err"], "Command nope not found");
  bridge.send_line("this is not json");
  json refused = bridge.next_line();
  EXPECT_TRUE(refused["call"].is_null());
  EXPECT_TRUE(refused["err"].is_string());
  EXPECT_EQ(bridge.call("cancel", json{{"id", "x"}, {"extra", true}}),
            (json{{"call", 2}, {"ok", nullptr}}));
}

TEST(BridgeTool, ExitsCleanlyWhenInputCloses) {
  BridgeProcess bridge;
  bridge.send("cancel", json{{"id", "a"}});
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
