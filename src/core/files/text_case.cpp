/*
 * Lower-cases, trims and cuts UTF-8 text by whole code points. Lower-casing is a plain byte loop
 * until the first non-ASCII byte, which sends the text to ICU; trimming and cutting step through
 * it with ICU's decoding macros. Those two return views into the caller's text, which must outlive
 * them.
 */
#include "core/files/text_case.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <stdexcept>

namespace tovira {
namespace {

// Opened on first use and then kept. If opening throws, the static stays uninitialised and the
// next call tries again.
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
    // The first size is a guess, 23 bytes for a text of 10. When it is too small, ICU reports the
    // length needed and the second pass uses exactly that.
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

}  // namespace

std::string lower_case(std::string_view text) {
  // Most text is ASCII; only hand it to ICU when it is not.
  std::string out(text);
  for (char& c : out) {
    auto byte = static_cast<unsigned char>(c);
    // Starts over from text, since out may already be partly lowered.
    if (byte >= 0x80) return lower_with_icu(text);
    if (byte >= 'A' && byte <= 'Z') c = static_cast<char>(byte + ('a' - 'A'));
  }
  return out;
}

std::string_view trim_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    // Ill-formed bytes decode to a negative value, which is not white space, so they end the
    // trimming.
    if (!u_isUWhiteSpace(next_code_point(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    auto index = static_cast<int32_t>(end);
    UChar32 c;
    U8_PREV(text.data(), 0, index, c);
    if (!u_isUWhiteSpace(c)) break;
    end = static_cast<std::size_t>(index);
  }
  return text.substr(begin, end - begin);
}

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  // With count 2, "añb" gives the three bytes of "añ".
  for (std::size_t taken = 0; taken < count && i < text.size(); ++taken) next_code_point(text, i);
  return text.substr(0, i);
}

}  // namespace tovira
