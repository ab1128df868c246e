/*
 * Cuts a one-line excerpt around a match. make_snippet takes a window of bytes near the match,
 * Graphemes counts whole characters in it to choose the piece, and collapse squeezes the white
 * space while carrying the match's offsets along. Offsets stay in UTF-8 bytes until the end, when
 * the marks become UTF-16 units.
 */
#include "core/sessions/snippet.hpp"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

#include "core/text/unicode_text.hpp"

namespace tovira {
namespace {

constexpr std::size_t kCharsBefore = 50;
constexpr const char* kEllipsis = "…";

// Grapheme-cluster boundaries of one text, through ICU's break iterator.
class Graphemes {
 public:
  // ICU reads the bytes in place, so the text must outlive this object. Through a UTF-8 UText,
  // boundaries come back as byte offsets.
  explicit Graphemes(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    text_ = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    breaks_ = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_SUCCESS(status)) ubrk_setUText(breaks_, text_, &status);
    ok_ = U_SUCCESS(status);
  }
  ~Graphemes() {
    if (breaks_) ubrk_close(breaks_);
    if (text_) utext_close(text_);
  }
  Graphemes(const Graphemes&) = delete;
  Graphemes& operator=(const Graphemes&) = delete;

  // The boundary at or before `at`.
  std::size_t floor(std::size_t at) {
    if (!ok_ || ubrk_isBoundary(breaks_, static_cast<int32_t>(at))) return at;
    return clamp(ubrk_preceding(breaks_, static_cast<int32_t>(at)), 0);
  }
  // The boundary at or after `at`.
  std::size_t ceil(std::size_t at, std::size_t size) {
    if (!ok_ || ubrk_isBoundary(breaks_, static_cast<int32_t>(at))) return at;
    return clamp(ubrk_following(breaks_, static_cast<int32_t>(at)), size);
  }
  // Moves `at` back by up to `count` clusters; returns how many it moved.
  std::size_t back(std::size_t& at, std::size_t count) {
    std::size_t moved = 0;
    while (ok_ && moved < count && at > 0) {
      at = clamp(ubrk_preceding(breaks_, static_cast<int32_t>(at)), 0);
      ++moved;
    }
    return moved;
  }
  std::size_t forward(std::size_t& at, std::size_t count, std::size_t size) {
    std::size_t moved = 0;
    while (ok_ && moved < count && at < size) {
      at = clamp(ubrk_following(breaks_, static_cast<int32_t>(at)), size);
      ++moved;
    }
    return moved;
  }

 private:
  static std::size_t clamp(int32_t found, std::size_t fallback) {
    // UBRK_DONE is -1 and would become a huge offset if cast.
    return found == UBRK_DONE ? fallback : static_cast<std::size_t>(found);
  }
  UText* text_ = nullptr;
  UBreakIterator* breaks_ = nullptr;
  bool ok_ = false;
};

bool is_space_at(std::string_view text, std::size_t at, std::size_t& length) {
  UChar32 c;
  auto i = static_cast<int32_t>(at);
  // U8_NEXT moves i past the whole code point and leaves c negative for ill-formed bytes, which
  // then do not count as space.
  U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
  length = static_cast<std::size_t>(i) - at;
  return c >= 0 && u_isUWhiteSpace(c);
}

// The piece with each run of white space as one space and none at either
// end; the match's byte offsets follow.
Snippet collapse(std::string_view piece, std::size_t begin, std::size_t end) {
  Snippet out;
  bool space = false;
  // The loop also visits at == piece.size(), so that a match ending there gets its mark. A pending
  // space counts in mark_begin, as it is written before the next character, but not in mark_end.
  // For "a  b" with the match [3, 4), the text becomes "a b" and the mark [2, 3).
  for (std::size_t at = 0; at <= piece.size();) {
    if (at == begin) out.mark_begin = out.text.size() + (space ? 1 : 0);
    if (at == end) out.mark_end = out.text.size();
    if (at == piece.size()) break;
    std::size_t length = 1;
    if (is_space_at(piece, at, length)) {
      space = !out.text.empty();
    } else {
      if (space) out.text.push_back(' ');
      space = false;
      out.text.append(piece.substr(at, length));
    }
    at += length;
  }
  // With only white space left after it, mark_begin may have counted a pending space that was
  // never written.
  if (out.mark_begin > out.text.size()) out.mark_begin = out.text.size();
  if (out.mark_end < out.mark_begin) out.mark_end = out.mark_begin;
  return out;
}

}  // namespace

Snippet make_snippet(std::string_view text, std::size_t begin, std::size_t end) {
  // Only the neighbourhood of the match is looked at, however long the text.
  std::size_t lo = begin > 1024 ? begin - 1024 : 0;
  while (lo > 0 && (static_cast<unsigned char>(text[lo]) & 0xC0) == 0x80) --lo;
  std::size_t hi = std::min(text.size(), end + 2048);
  while (hi < text.size() && (static_cast<unsigned char>(text[hi]) & 0xC0) == 0x80) ++hi;
  std::string_view near = text.substr(lo, hi - lo);
  begin -= lo;
  end -= lo;

  Graphemes graphemes(near);
  begin = graphemes.floor(begin);
  end = graphemes.ceil(end, near.size());
  std::size_t budget = kSnippetChars - 2;  // room for an ellipsis at each end
  // The match itself, cut to the budget when it is longer.
  std::size_t probe = begin;
  // end is already a cluster boundary, so probe lands on it exactly unless the budget of 158 runs
  // out first.
  std::size_t in_match = 0;
  while (probe < end && in_match < budget) in_match += graphemes.forward(probe, 1, near.size());
  end = probe;
  std::size_t start = begin;
  // A match of 10 clusters takes up to 50 before it and leaves 158 - 10 - 50 = 98 after it; what
  // is not used before goes after.
  std::size_t before = graphemes.back(start, std::min(kCharsBefore, budget - in_match));
  std::size_t stop = end;
  graphemes.forward(stop, budget - in_match - before, near.size());

  bool cut_start = lo + start > 0;
  bool cut_end = lo + stop < text.size();
  std::string piece;
  if (cut_start) piece += kEllipsis;
  std::size_t shift = piece.size();
  piece.append(near.substr(start, stop - start));
  if (cut_end) piece += kEllipsis;
  // The offsets move from the window to the piece: with start 20, begin 70 and a leading "…" of 3
  // bytes, the match begins at 3 + 70 - 20 = 53.
  Snippet snippet = collapse(piece, shift + begin - start, shift + end - start);
  std::size_t mark_begin =
      utf16_length(std::string_view(snippet.text).substr(0, snippet.mark_begin));
  std::size_t mark_end = utf16_length(std::string_view(snippet.text).substr(0, snippet.mark_end));
  snippet.mark_begin = mark_begin;
  snippet.mark_end = mark_end;
  return snippet;
}

}  // namespace tovira
