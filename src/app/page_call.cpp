/*
 * Makes the launch secret, checks and unpacks the text of a page call against it, and writes the
 * outcome back as JSON text. Reading a call yields either a PageCall or an error message, never
 * both.
 */
#include "app/page_call.hpp"

#include <sys/random.h>

#include <array>
#include <cstdio>
#include <stdexcept>

#include "core/host/command_error.hpp"
#include "core/json/json_depth.hpp"

namespace tovira::app {

std::string make_bridge_secret() {
  std::array<unsigned char, 32> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may return fewer bytes than asked for, so the loop continues after those already
    // filled.
    ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) throw std::runtime_error("getrandom failed");
    filled += static_cast<std::size_t>(got);
  }
  std::string hex;
  for (unsigned char byte : bytes) {
    // Two digits and the terminating NUL; the zero padding keeps byte 10 as "0a", so 32 bytes
    // always give 64 characters.
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

bool same_secret(std::string_view given, std::string_view expected) {
  // An empty expected secret matches nothing, not even an empty given one.
  if (expected.empty() || given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return difference == 0;
}

PageCallRead read_page_call(std::string_view text, std::string_view secret) {
  json message = parse_outside_json(text);
  if (!message.is_object()) return {std::nullopt, kCallMalformed};
  auto given = message.find("secret");
  // Checked before cmd, so a caller without the secret learns nothing about the rest of its
  // message.
  if (given == message.end() || !given->is_string() ||
      !same_secret(given->get_ref<const std::string&>(), secret)) {
    return {std::nullopt, kCallRefused};
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return {std::nullopt, kCallMalformed};
  // The default covers only an absent key; an explicit null comes through as null and is replaced
  // on the next line.
  json args = message.value("args", json::object());
  if (args.is_null()) args = json::object();
  return {PageCall{cmd->get<std::string>(), std::move(args)}, {}};
}

std::string call_answer_text(const Outcome& outcome) {
  if (!outcome.ok) {
    json answer{{"err", outcome.error}};
    put_kind(answer, outcome.kind);
    return to_compact(answer);
  }
  // Written around the result rather than copying it into a new document.
  return R"({"ok":)" + to_compact(outcome.value) + "}";
}

}  // namespace tovira::app
