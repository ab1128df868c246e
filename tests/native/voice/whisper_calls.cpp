/*
 * Runs a bridge call, gathers its answer and the stream payloads read by then, checks that the two
 * agree, and picks out the progress data.
 */
#include "whisper_calls.hpp"

#include <gtest/gtest.h>

namespace tovira::test {
namespace {

void expect_one_last_payload(const GetOutcome& outcome) {
  ASSERT_FALSE(outcome.payloads.empty());
  for (size_t i = 0; i + 1 < outcome.payloads.size(); ++i) {
    EXPECT_EQ(outcome.payloads[i]["done"], false);
  }
  const json& last = outcome.payloads.back();
  EXPECT_EQ(last["done"], true);
  EXPECT_TRUE(last["data"].is_null());
  if (outcome.answer.contains("err")) {
    EXPECT_EQ(last["error"], outcome.answer["err"]);
  } else {
    EXPECT_EQ(outcome.answer["ok"], nullptr);
    EXPECT_TRUE(last["error"].is_null());
  }
}

}  // namespace

GetOutcome whisper_get(BridgeProcess& bridge, const std::string& id, const std::string& model) {
  GetOutcome outcome;
  outcome.answer = bridge.call("whisper_get", json{{"id", id}, {"model", model}});
  // This reads nothing more from the bridge, so the last payload must arrive before the answer
  // line or the checks below fail.
  outcome.payloads = bridge.stream_payloads(id);
  expect_one_last_payload(outcome);
  return outcome;
}

std::vector<json> progress_records(const GetOutcome& outcome) {
  std::vector<json> records;
  for (const json& p : outcome.payloads) {
    if (p["done"] == false) records.push_back(p["data"]);
  }
  return records;
}

}  // namespace tovira::test
