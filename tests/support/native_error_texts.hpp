#pragma once
#include <fstream>
#include <string>

#include "core/json/json.hpp"

namespace tovira::test {

// The failure texts the page tells apart (tests/shared/native_error_texts.json),
// by name: the page's tests check the same table against the page.
inline std::string native_error_text(const std::string& name) {
  std::ifstream in(std::string(TOVIRA_SOURCE_DIR) + "/tests/shared/native_error_texts.json");
  return json::parse(in).at(name).get<std::string>();
}

}  // namespace tovira::test
