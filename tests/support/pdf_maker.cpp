/*
 * Writes small PDF files by hand, with text that an extractor can map back to the original
 * characters. make_pdf first turns each page into drawing operators, and while doing so Codes
 * gives every distinct character a one-byte code. The finished code table then becomes the font's
 * ToUnicode map, and Writer joins the numbered objects and adds the cross-reference table. Object
 * numbers are written into the text as constants, so the order of the add calls must match them.
 */
#include "support/pdf_maker.hpp"

#include <cstdio>
#include <map>
#include <stdexcept>

namespace tovira::test {
namespace {

// UTF-8 text as code points (the tests write valid UTF-8).
std::u32string code_points(const std::string& text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // following bytes. For C3 A9 it leaves 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out += c;
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::string hex(unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  return buffer;
}

// Every character gets a one-byte code; the space keeps 0x20.
class Codes {
 public:
  unsigned code(char32_t c) {
    if (c == U' ') return 0x20;
    auto [it, added] = codes_.try_emplace(c, next_);
    // Codes start at 1 and step over 0x20, which belongs to the space: after 0x1F comes 0x21.
    if (added && ++next_ == 0x20) ++next_;
    // The last code handed out is 0xFD, since giving out 0xFE moves next_ to 0xFF and throws.
    if (next_ > 0xFE) throw std::runtime_error("too many distinct characters");
    return it->second;
  }
  std::string to_unicode() const {
    std::string map =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "/CMapName /Tovira def /CMapType 2 def\n"
        "1 begincodespacerange <00> <FF> endcodespacerange\n";
    // The space is entered here by hand because code() returns early for it and never stores it in
    // codes_.
    std::map<unsigned, char32_t> all{{0x20, U' '}};
    for (auto [c, code] : codes_) all[code] = c;
    map += std::to_string(all.size()) + " beginbfchar\n";
    for (auto [code, c] : all) map += "<" + hex(code, 2) + "> <" + utf16(c) + ">\n";
    return map + "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end\n";
  }

 private:
  static std::string utf16(char32_t c) {
    if (c < 0x10000) return hex(c, 4);
    // Above 0xFFFF a character becomes a surrogate pair: 0x1F600 leaves 0xF600, which gives D83D
    // and DE00.
    c -= 0x10000;
    return hex(0xD800 + (c >> 10), 4) + hex(0xDC00 + (c & 0x3FF), 4);
  }
  std::map<char32_t, unsigned> codes_;
  unsigned next_ = 1;
};

std::string content(const PdfPage& page, Codes& codes) {
  std::string out;
  // q and Q save and restore the graphics state, so the image's scaling does not affect the text
  // drawn after it.
  if (page.image) out += "q 400 0 0 500 100 150 cm /Im1 Do Q\n";
  for (const PdfLine& line : page.lines) {
    std::u32string chars = code_points(line.text);
    if (line.right_to_left) chars.assign(chars.rbegin(), chars.rend());
    std::string shown;
    // Codes are written as a hex string, so no byte needs escaping, not even a parenthesis or
    // backslash.
    for (char32_t c : chars) shown += hex(codes.code(c), 2);
    out += "BT /F1 12 Tf " + std::to_string(line.x) + " " + std::to_string(line.y) + " Td <" +
           shown + "> Tj ET\n";
  }
  return out;
}

std::string title_string(const std::string& title) {
  // FEFF is the byte order mark that tells a PDF reader the string is UTF-16BE; the title "A"
  // becomes <FEFF0041>.
  std::string out = "<FEFF";
  for (char32_t c : code_points(title)) out += hex(static_cast<unsigned>(c), 4);
  return out + ">";
}

class Writer {
 public:
  // Objects are numbered in the order they are added, from 1.
  void add(const std::string& body) { objects_.push_back(body); }
  void add_stream(const std::string& dict, const std::string& data) {
    // Length counts the data alone, without the line break added before endstream.
    add("<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
        "\nendstream");
  }
  std::string finish(int root, int info) const {
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects_.size(); ++i) {
      // The cross-reference table needs the exact byte position of each object. The header takes
      // 15 bytes, so object 1 starts at offset 15.
      offsets.push_back(out.size());
      out += std::to_string(i + 1) + " 0 obj\n" + objects_[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    // Entry 0 is the head of the free list, hence one entry more than there are objects.
    out += "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes: ten digits of offset plus the ten characters added
    // here, including the space before the line break.
    for (size_t offset : offsets) out += pad(offset) + " 00000 n \n";
    out += "trailer\n<< /Size " + std::to_string(objects_.size() + 1) + " /Root " +
           std::to_string(root) + " 0 R";
    if (info > 0) out += " /Info " + std::to_string(info) + " 0 R";
    return out + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  }

 private:
  static std::string pad(size_t offset) {
    std::string digits = std::to_string(offset);
    return std::string(10 - digits.size(), '0') + digits;
  }
  std::vector<std::string> objects_;
};

}  // namespace

std::string make_pdf(const std::vector<PdfPage>& pages, const std::optional<std::string>& title) {
  // 1 catalog, 2 page tree, 3 font, 4 ToUnicode, 5 image, 6 info, then
  // each page and its content.
  Codes codes;
  std::vector<std::string> contents;
  // Contents are built before anything is written because to_unicode needs the codes of every
  // page.
  for (const PdfPage& page : pages) contents.push_back(content(page, codes));
  Writer pdf;
  pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // Page i is object 7 + 2i and its content 8 + 2i, so two pages give the kids 7 and 9.
  for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(7 + 2 * i) + " 0 R ";
  pdf.add("<< /Type /Pages /Count " + std::to_string(pages.size()) + " /Kids [" + kids + "] >>");
  std::string widths;
  for (int i = 0; i < 256; ++i) widths += "500 ";
  pdf.add(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 0 /LastChar 255 "
      "/Widths [" +
      widths + "] /ToUnicode 4 0 R >>");
  pdf.add_stream("", codes.to_unicode());
  pdf.add_stream(
      "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8",
      std::string("\x40\x80\xC0\x60", 4));
  // An empty dictionary is added when there is no title, so that the pages still start at object
  // 7.
  pdf.add(title ? "<< /Title " + title_string(*title) + " >>" : "<< >>");
  for (size_t i = 0; i < pages.size(); ++i) {
    pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
            std::to_string(8 + 2 * i) +
            " 0 R /Resources << /Font << /F1 3 0 R >> /XObject << /Im1 5 0 R >> >> >>");
    pdf.add_stream("", contents[i]);
  }
  return pdf.finish(1, 6);
}

PdfPage text_page(int number, int lines) {
  PdfPage page;
  for (int i = 0; i < lines; ++i) {
    // Lines go down 14 points at a time from 740; the 53rd starts at 12 and later ones fall below
    // the page edge.
    page.lines.push_back({72, 740.0 - 14 * i,
                          "Pagina " + std::to_string(number) + " linea " + std::to_string(i + 1) +
                              ": el informe anual describe las cuentas del ejercicio.",
                          false});
  }
  return page;
}

}  // namespace tovira::test
