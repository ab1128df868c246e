#include "core/text/utf8.hpp"

namespace tovira {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Allowed range of the second byte for a given lead byte; this is what rules
// out overlong forms, surrogates and code points past U+10FFFF.
bool second_byte_fits(unsigned char lead, unsigned char second) {
  switch (lead) {
    case 0xE0:
      return second >= 0xA0 && second <= 0xBF;
    case 0xED:
      return second >= 0x80 && second <= 0x9F;
    case 0xF0:
      return second >= 0x90 && second <= 0xBF;
    case 0xF4:
      return second >= 0x80 && second <= 0x8F;
    default:
      return is_continuation(second);
  }
}

size_t expected_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// How many bytes of an ill-formed sequence at bytes[0] make one maximal
// ill-formed part (always at least one).
size_t ill_formed_length(std::string_view bytes) {
  auto lead = static_cast<unsigned char>(bytes[0]);
  size_t want = expected_length(lead);
  if (want < 2 || bytes.size() < 2 || !second_byte_fits(lead, bytes[1])) return 1;
  size_t taken = 2;
  while (taken < want && taken < bytes.size() &&
         is_continuation(static_cast<unsigned char>(bytes[taken]))) {
    ++taken;
  }
  return taken;
}

// Index of the first byte that is not part of a well-formed sequence.
size_t valid_prefix_length(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
    } else if (size_t n = utf8_sequence_length(bytes.substr(i))) {
      i += n;
    } else {
      break;
    }
  }
  return i;
}

}  // namespace

size_t utf8_sequence_length(std::string_view bytes) {
  if (bytes.empty()) return 0;
  auto lead = static_cast<unsigned char>(bytes[0]);
  size_t want = expected_length(lead);
  if (want == 0 || bytes.size() < want) return 0;
  if (want == 1) return 1;
  if (!second_byte_fits(lead, bytes[1])) return 0;
  for (size_t i = 2; i < want; ++i) {
    if (!is_continuation(static_cast<unsigned char>(bytes[i]))) return 0;
  }
  return want;
}

bool is_valid_utf8(std::string_view bytes) {
  return valid_prefix_length(bytes) == bytes.size();
}

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    size_t valid = valid_prefix_length(bytes);
    out.append(bytes.substr(0, valid));
    bytes.remove_prefix(valid);
    if (bytes.empty()) break;
    out.append(kReplacement);
    bytes.remove_prefix(ill_formed_length(bytes));
  }
  return out;
}

}  // namespace tovira
