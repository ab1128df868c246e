#include "core/text/search_fold.hpp"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "core/text/unicode_text.hpp"

namespace tovira {
namespace {

const UNormalizer2* nfd() {
  static const UNormalizer2* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* n = unorm2_getNFDInstance(&status);
    if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
    return n;
  }();
  return instance;
}

// Decomposes UTF-16 text canonically.
std::u16string decompose(const std::u16string& text) {
  std::u16string out(text.size() * 4 + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = unorm2_normalize(nfd(), text.data(), static_cast<int32_t>(text.size()),
                                    out.data(), static_cast<int32_t>(out.size()), &status);
  if (U_FAILURE(status)) return text;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::u16string fold_case(const std::u16string& text) {
  std::u16string out(text.size() * 3 + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = u_strFoldCase(out.data(), static_cast<int32_t>(out.size()), text.data(),
                                 static_cast<int32_t>(text.size()), U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) return text;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

void append_utf8(std::string& out, UChar32 c) {
  char bytes[U8_MAX_LENGTH];
  int32_t length = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(bytes), length, U8_MAX_LENGTH, c, error);
  if (!error) out.append(bytes, static_cast<std::size_t>(length));
}

// Caseless matching's order: decompose, fold, decompose again; then the
// non-spacing marks go.
std::string fold_code_point(UChar32 c) {
  std::u16string one;
  UChar units[2];
  int32_t n = 0;
  UBool error = false;
  U16_APPEND(units, n, 2, c, error);
  (void)error;  // c is always a valid code point here
  one.assign(units, units + n);
  std::u16string folded = decompose(fold_case(decompose(one)));
  std::string out;
  for (std::size_t i = 0; i < folded.size();) {
    UChar32 d;
    U16_NEXT(folded.data(), i, folded.size(), d);
    if (u_charType(d) != U_NON_SPACING_MARK) append_utf8(out, d);
  }
  return out;
}

// The characters of two UTF-8 bytes (Latin, Greek, Cyrillic, ...: most
// of what differs from ASCII in a text) are folded once, in a table; the
// rest are kept by each searching thread as it meets them.
struct ShortFold {
  unsigned char length = 0;
  char bytes[15] = {};
};

const ShortFold* two_byte_table() {
  static const std::vector<ShortFold> table = [] {
    std::vector<ShortFold> built(0x800);
    for (UChar32 c = 0x80; c < 0x800; ++c) {
      std::string folded = fold_code_point(c);
      if (folded.size() > sizeof built[c].bytes) folded.resize(0);  // none is this long
      built[c].length = static_cast<unsigned char>(folded.size());
      folded.copy(built[c].bytes, folded.size());
    }
    return built;
  }();
  return table.data();
}

const std::string& folded_code_point(UChar32 c) {
  thread_local std::unordered_map<UChar32, std::string> cache;
  auto found = cache.find(c);
  if (found != cache.end()) return found->second;
  return cache.emplace(c, fold_code_point(c)).first->second;
}

void append_folded(std::string& out, UChar32 c) {
  if (c < 0x800) {
    const ShortFold& f = two_byte_table()[c];
    out.append(f.bytes, f.length);
    return;
  }
  out += folded_code_point(c);
}

bool is_space(UChar32 c) {
  return is_unicode_space(static_cast<char32_t>(c));
}

// Records the original span of every byte appended since `first`.
struct SpanRecorder {
  FoldedText* into;
  void mark(std::size_t first, std::uint32_t from, std::uint32_t to) const {
    if (!into) return;
    into->from.resize(into->text.size(), from);
    into->to.resize(into->text.size(), to);
    for (std::size_t k = first; k < into->text.size(); ++k) into->to[k] = to;
  }
};

void fold_into(std::string_view text, std::string& out, FoldedText* mapped) {
  SpanRecorder spans{mapped};
  out.reserve(out.size() + text.size());
  bool in_space = false;
  std::size_t last_first = std::string::npos;  // where the last character's bytes begin
  std::size_t i = 0;
  while (i < text.size()) {
    auto start = static_cast<std::uint32_t>(i);
    auto byte = static_cast<unsigned char>(text[i]);
    UChar32 c;
    if (byte < 0x80) {
      c = byte;
      ++i;
    } else {
      auto index = static_cast<int32_t>(i);
      U8_NEXT(text.data(), index, static_cast<int32_t>(text.size()), c);
      i = static_cast<std::size_t>(index);
      if (c < 0) c = 0xFFFD;
    }
    auto end = static_cast<std::uint32_t>(i);
    if (is_space(c)) {
      if (in_space) {
        spans.mark(last_first, 0, end);  // the run's one space grows
        continue;
      }
      in_space = true;
      last_first = out.size();
      out.push_back(' ');
      spans.mark(last_first, start, end);
      continue;
    }
    in_space = false;
    std::size_t first = out.size();
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
    } else {
      append_folded(out, c);
    }
    if (out.size() == first) {
      // A lone mark: it belongs to the character before it.
      if (last_first != std::string::npos) spans.mark(last_first, 0, end);
      continue;
    }
    last_first = first;
    spans.mark(first, start, end);
  }
}

struct AsciiTable {
  char lower[128];
  constexpr AsciiTable() : lower() {
    for (int c = 0; c < 128; ++c)
      lower[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
};
constexpr AsciiTable kAscii;

// Eight ASCII bytes lower-cased at once; false when one of them is not
// ASCII.
bool lower_eight(const unsigned char* in, char* out) {
  std::uint64_t x;
  std::memcpy(&x, in, 8);
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  if (x & kHigh) return false;
  std::uint64_t from_a = x + 0x3F3F3F3F3F3F3F3FULL;  // high bit: at least 'A'
  std::uint64_t past_z = x + 0x2525252525252525ULL;  // high bit: past 'Z'
  x |= ((from_a & ~past_z) & kHigh) >> 2;
  std::memcpy(out, &x, 8);
  return true;
}

// The folding of one character that is not ASCII, appended at data[o].
std::size_t put_folded(char* data, UChar32 c) {
  if (c < 0x800) {
    const ShortFold& f = two_byte_table()[c];
    std::memcpy(data, f.bytes, f.length);
    return f.length;
  }
  const std::string& f = folded_code_point(c);
  std::memcpy(data, f.data(), f.size());
  return f.size();
}

// Folds the characters and leaves white space alone: runs of ASCII go eight
// bytes at a time straight into the buffer.
void fold_words(std::string_view text, std::string& out) {
  out.resize(text.size() + 64);
  std::size_t o = 0;
  std::size_t i = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  char* data = out.data();
  while (i < text.size()) {
    if (i + 8 <= text.size() && lower_eight(bytes + i, data + o)) {
      i += 8;
      o += 8;
      continue;
    }
    unsigned char byte = bytes[i];
    if (byte < 0x80) {
      data[o++] = kAscii.lower[byte];
      ++i;
      continue;
    }
    auto index = static_cast<int32_t>(i);
    UChar32 c;
    U8_NEXT(text.data(), index, static_cast<int32_t>(text.size()), c);
    i = static_cast<std::size_t>(index);
    // Room for this character (none folds to more than 32 bytes) and for
    // the rest at one byte each.
    if (o + 32 + (text.size() - i) + 8 > out.size()) {
      out.resize(2 * out.size() + 64);
      data = out.data();
    }
    o += put_folded(data + o, c < 0 ? 0xFFFD : c);
  }
  out.resize(o);
}

}  // namespace

std::string search_fold(std::string_view text) {
  std::string out;
  fold_into(text, out, nullptr);
  return out;
}

void search_fold_words(std::string_view text, std::string& out) {
  fold_words(text, out);
}

FoldedText search_fold_mapped(std::string_view text) {
  FoldedText mapped;
  fold_into(text, mapped.text, &mapped);
  return mapped;
}

}  // namespace tovira
