#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace tovira {

// Typed, by-key access to a command's named arguments. Every accessor throws
// CommandError with the bridge's argument message when the key is absent or
// of the wrong type; unknown keys are simply never looked at.
class Args {
 public:
  Args(std::string command, json object);

  std::string text(const std::string& key) const;
  std::uint32_t u32(const std::string& key) const;
  std::vector<std::string> texts(const std::string& key) const;
  // Any JSON value, null included; only an absent key is an error.
  json value(const std::string& key) const;
  // Absent and null both mean "none".
  std::optional<json> optional(const std::string& key) const;

  const std::string& command() const { return command_; }

 private:
  const json& require(const std::string& key) const;
  [[noreturn]] void mismatch(const std::string& key, const json& found, const char* expected) const;

  std::string command_;
  json object_;
};

}  // namespace tovira
