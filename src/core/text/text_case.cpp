#include "core/text/text_case.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstring>
#include <stdexcept>

#include "core/text/utf8.hpp"

namespace tovira {
namespace {

const UCaseMap* root_case_map() {
  static const UCaseMap* map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* opened = ucasemap_open("", 0, &status);
    if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
    return opened;
  }();
  return map;
}

std::string lower_with_icu(std::string_view text) {
  std::string out(text.size() + text.size() / 2 + 8, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length =
        ucasemap_utf8ToLower(root_case_map(), out.data(), static_cast<int32_t>(out.size()),
                             text.data(), static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  throw std::runtime_error("lower-casing did not settle");
}

// Decodes the code point starting at text[i] and moves i past it.
UChar32 next_code_point(std::string_view text, std::size_t& i) {
  UChar32 c;
  auto index = static_cast<int32_t>(i);
  U8_NEXT(text.data(), index, static_cast<int32_t>(text.size()), c);
  i = static_cast<std::size_t>(index);
  return c;
}

// Writes the UTF-8 form of a valid code point at `at`; returns its length.
std::size_t encode_code_point(char* at, UChar32 c) {
  int32_t length = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(at), length, U8_MAX_LENGTH, c, error);
  (void)error;  // c is always a valid code point here
  return static_cast<std::size_t>(length);
}

}  // namespace

std::string lower_case(std::string_view text) {
  std::string out(text.size() + 8, '\0');
  std::size_t o = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // Runs of ASCII are the common case: copy them in one tight loop.
    if (out.size() < o + (text.size() - i) + 8) out.resize(2 * out.size() + 8);
    for (; i < text.size(); ++i) {
      auto byte = static_cast<unsigned char>(text[i]);
      if (byte >= 0x80) break;
      out[o++] = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
    }
    if (i == text.size()) break;
    UChar32 c = next_code_point(text, i);
    // Capital sigma depends on its neighbours (word-final "ς"): leave the
    // whole text to ICU's context-aware mapping.
    if (c == 0x03A3) return lower_with_icu(replace_invalid_utf8(text));
    if (c == 0x0130) {  // the one unconditional mapping to two characters
      std::memcpy(&out[o], "i\xCC\x87", 3);
      o += 3;
      continue;
    }
    o += encode_code_point(&out[o], c < 0 ? 0xFFFD : u_tolower(c));
  }
  out.resize(o);
  return out;
}

}  // namespace tovira
