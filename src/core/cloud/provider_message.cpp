#include "core/cloud/provider_message.hpp"

#include "core/json.hpp"
#include "core/net/unicode_text.hpp"
#include "core/net/utf8.hpp"

namespace tovira {
namespace {

constexpr size_t kMessageCharacters = 300;

std::string provider_message(const std::string& text) {
  json parsed = json::parse(text, nullptr, false);
  if (parsed.is_object()) {
    if (auto error = parsed.find("error"); error != parsed.end()) {
      if (error->is_object()) {
        auto message = error->find("message");
        if (message != error->end() && message->is_string()) return message->get<std::string>();
      }
      if (error->is_string()) return error->get<std::string>();
    }
  }
  return std::string(first_characters(text, kMessageCharacters));
}

}  // namespace

std::string provider_status_text(long status, std::string_view body) {
  return "HTTP " + std::to_string(status) + ": " + provider_message(replace_invalid_utf8(body));
}

}  // namespace tovira
