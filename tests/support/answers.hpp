#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"

namespace tovira::test {

// The value of an answer line {"call", "ok"}; an error answer fails the
// test and gives null.
inline json ok_value(const json& answer) {
  if (!answer.contains("ok")) {
    ADD_FAILURE() << "expected success, got " << answer.dump();
    return nullptr;
  }
  return answer["ok"];
}

// The text of an answer line {"call", "err"}; a success fails the test and
// gives an empty text.
inline std::string err_text(const json& answer) {
  if (!answer.contains("err") || !answer["err"].is_string()) {
    ADD_FAILURE() << "expected an error, got " << answer.dump();
    return {};
  }
  return answer["err"].get<std::string>();
}

}  // namespace tovira::test
