/*
 * Decodes text files to UTF-8 and splits Markdown into sections. The encoding is chosen once for
 * the whole file, from its byte-order mark or from whether it is valid UTF-8, and each route ends
 * by unifying line ends. Markdown splitting depends on that, since it looks for line feeds alone.
 * Other formats become a single page.
 */
#include "core/documents/plain_text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/text/unicode_text.hpp"
#include "core/text/utf8.hpp"

namespace tovira::documents {
namespace {

// Writes one code point as one to four bytes: U+20AC takes the three-byte branch and gives E2 82
// AC. It checks nothing, so callers must replace surrogates beforehand.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A lone surrogate or an odd last byte becomes U+FFFD.
std::string from_utf16(std::string_view bytes, bool big_endian) {
  auto unit = [&](size_t i) -> char16_t {
    auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(big_endian ? (a << 8 | b) : (b << 8 | a));
  };
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    char16_t u = unit(i);
    bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
    // A pair needs two more whole bytes after this unit. If the next unit is not a low surrogate
    // it is not consumed, and the loop reads it on its own.
    if (high && i + 3 < bytes.size()) {
      char16_t next = unit(i + 2);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (next - 0xDC00));
        i += 2;
        continue;
      }
    }
    append_utf8(out, high || low ? 0xFFFD : u);
  }
  if (i < bytes.size()) append_utf8(out, 0xFFFD);
  return out;
}

// Windows-1252 where Latin-1 has C1 control codes; the five codes it leaves
// unassigned stay what Latin-1 makes them.
constexpr std::array<char16_t, 32> kWindows1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string from_latin1(std::string_view bytes) {
  std::string out;
  // Bytes from 0x80 up grow to two or three in UTF-8; the extra eighth is only a guess that saves
  // reallocations.
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char byte : bytes) {
    auto b = static_cast<unsigned char>(byte);
    // Byte 0x80 takes entry 0, the euro sign, while 0xE9 lies outside the table and is already its
    // own code point.
    append_utf8(out, b >= 0x80 && b < 0xA0 ? kWindows1252[b - 0x80] : b);
  }
  return out;
}

// A carriage return before a line feed is dropped, because the line feed is copied on the next
// turn; a lone one becomes a line feed. "a\r\nb\rc" gives "a\nb\nc".
std::string unify_line_ends(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
      out += '\n';
    }
  }
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The level of a heading "# Title" or "## Part" (up to three spaces
// before), 0 for any other line; `text` gets the heading's words.
int heading_level(std::string_view line, std::string_view& text) {
  size_t at = line.find_first_not_of(' ');
  if (at == std::string_view::npos || at > 3) return 0;
  // The search finds nothing when hashes run to the end of the line, and min() turns that into the
  // line's length.
  size_t hashes = std::min(line.find_first_not_of('#', at), line.size());
  size_t level = hashes - at;
  if (level < 1 || level > 2) return 0;
  // "#tag" is not a heading, but a bare "#" is one with no words.
  if (hashes < line.size() && line[hashes] != ' ' && line[hashes] != '\t') return 0;
  text = trim_unicode_space(line.substr(hashes));
  return static_cast<int>(level);
}

// Only the start of the trimmed line is tested, so an opening fence that names a language counts
// too.
bool is_fence(std::string_view line) {
  std::string_view bare = trim_unicode_space(line);
  return starts_with(bare, "```") || starts_with(bare, "~~~");
}

Document read_markdown(const std::string& text) {
  Document doc{"markdown", std::nullopt, false, {""}};
  bool in_code = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    std::string_view words;
    // Inside a fence, a line such as "# comment" is code and must not start a section.
    int level = in_code ? 0 : heading_level(line, words);
    if (is_fence(line)) in_code = !in_code;
    // A new page starts only when the current one has text, so a heading at the top leaves no
    // empty section before it. "# A\nx\n## B" gives the pages "# A\nx\n" and "## B\n", with the
    // title "A".
    if (level > 0 && !trim_unicode_space(doc.pages.back()).empty()) doc.pages.emplace_back();
    if (level == 1 && !doc.title && !words.empty()) doc.title = std::string(words);
    // Heading and fence lines stay in the text, and a last line without a line feed gains one.
    doc.pages.back().append(line).append("\n");
    start = end + 1;
  }
  return doc;
}

}  // namespace

// The order matters. The UTF-8 mark is itself valid UTF-8, so the validity test would keep it in
// the text if it came first. Latin-1 comes last because it accepts any bytes.
std::string decode_text(std::string_view bytes) {
  if (starts_with(bytes, "\xEF\xBB\xBF"))
    return unify_line_ends(replace_invalid_utf8(bytes.substr(3)));
  if (starts_with(bytes, "\xFF\xFE")) return unify_line_ends(from_utf16(bytes.substr(2), false));
  if (starts_with(bytes, "\xFE\xFF")) return unify_line_ends(from_utf16(bytes.substr(2), true));
  if (is_valid_utf8(bytes)) return unify_line_ends(std::string(bytes));
  return unify_line_ends(from_latin1(bytes));
}

Document read_plain(std::string_view bytes, const std::string& format) {
  std::string text = decode_text(bytes);
  if (format == "markdown") return read_markdown(text);
  return Document{format, std::nullopt, false, {std::move(text)}};
}

}  // namespace tovira::documents
