/*
 * Builds the text for a failed provider reply: the body is made valid UTF-8, its error message is
 * looked for, and the key is masked on whichever path is taken.
 */
#include "core/cloud/provider_message.hpp"

#include "core/cloud/key_mask.hpp"
#include "core/json/json.hpp"
#include "core/json/relay_record.hpp"
#include "core/text/unicode_text.hpp"
#include "core/text/utf8.hpp"

namespace tovira {
namespace {

constexpr size_t kMessageCharacters = 300;

std::string provider_message(const std::string& text, std::string_view key) {
  RelayRecordReader reader;
  std::optional<RelayRecord> record = reader.read(text);
  // An object without a text `message`, such as {"error":{"code":5}}, falls through to the whole
  // body. Only that fallback is cut to 300 characters.
  if (record && !record->error.empty()) {
    json error = json::parse(record->error);
    if (error.is_object()) {
      auto message = error.find("message");
      if (message != error.end() && message->is_string())
        return mask_key(message->get_ref<const std::string&>(), key);
    }
    if (error.is_string()) return mask_key(error.get_ref<const std::string&>(), key);
  }
  // Masked before it is cut, so that a key straddling the cut leaves no part.
  return std::string(first_characters(mask_key(text, key), kMessageCharacters));
}

}  // namespace

std::string provider_status_text(long status, std::string_view body, std::string_view key) {
  return "HTTP " + std::to_string(status) + ": " +
         provider_message(replace_invalid_utf8(body), key);
}

}  // namespace tovira
