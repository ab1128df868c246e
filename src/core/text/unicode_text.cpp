/*
 * Classifies, trims, measures and cuts UTF-8 text by working directly on its bytes, with no
 * Unicode library and no use of the locale. A character's size is read from its lead byte alone,
 * and trimming decodes one character at a time from either end to test it as white space. Nothing
 * is shared between calls; trimming and cutting return views, so the caller's text must outlive
 * them.
 */
#include "core/text/unicode_text.hpp"

namespace tovira {
namespace {

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

namespace {

// Decodes the well-formed sequence of `length` bytes starting at text[at].
char32_t decode_at(std::string_view text, size_t at, size_t length) {
  auto lead = static_cast<unsigned char>(text[at]);
  if (length == 1) return lead;
  // Strips the length marker from the lead byte: for two bytes the mask is 0x7F >> 2 = 0x1F, so C2
  // A0 gives 2, then 2 << 6 | 0x20 = 0xA0.
  char32_t c = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i)
    c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return c;
}

size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t length = sequence_length(static_cast<unsigned char>(text[begin]));
    if (begin + length > text.size() || !is_unicode_space(decode_at(text, begin, length))) break;
    begin += length;
  }
  size_t end = text.size();
  while (end > begin) {
    // Backs up over continuation bytes to the lead byte, so E3 80 80 is decoded whole as U+3000.
    size_t start = end - 1;
    while (start > begin && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    if (!is_unicode_space(decode_at(text, start, end - start))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

size_t utf16_length(std::string_view text) {
  size_t units = 0;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // Lead bytes from 0xF0 up encode characters past U+FFFF, which take a surrogate pair in
    // UTF-16.
    if (!is_continuation(byte)) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::string_view first_characters(std::string_view text, size_t count) {
  size_t at = 0;
  while (at < text.size() && count > 0) {
    at += sequence_length(static_cast<unsigned char>(text[at]));
    --count;
  }
  return text.substr(0, at < text.size() ? at : text.size());
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace tovira
