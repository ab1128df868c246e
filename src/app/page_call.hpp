#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/host/registry.hpp"
#include "core/json/json.hpp"

namespace tovira::app {

// Answers to calls that never reach the registry.
inline constexpr const char* kCallRefused = "Llamada no permitida";
inline constexpr const char* kCallMalformed = "Llamada no válida";

// A fresh random secret for this launch, as hex text.
std::string make_bridge_secret();

// Compares in time independent of where the texts differ.
bool same_secret(std::string_view given, std::string_view expected);

struct PageCall {
  std::string cmd;
  json args;
};

// A call as the page's bridge sends it: {"secret", "cmd", "args"} (args
// absent or null means no arguments). Without the launch's secret it is
// refused, whatever else it holds.
struct PageCallRead {
  std::optional<PageCall> call;
  std::string error;  // when call is empty
};
PageCallRead read_page_call(std::string_view text, std::string_view secret);

// The answer to a call: {"ok": result} or {"err": message}.
std::string call_answer_text(const Outcome& outcome);

}  // namespace tovira::app
