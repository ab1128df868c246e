// Extraction of every format as a table over fixtures made here: what each
// page (or section) says, the title, and the refusals with their messages.
#include <gtest/gtest.h>

#include "core/documents/extract.hpp"
#include "core/documents/messages.hpp"
#include "core/documents/plain_text.hpp"
#include "core/host/command_error.hpp"
#include "fixtures.hpp"
#include "platform/process.hpp"
#include "support/archive_builder.hpp"
#include "support/pdf_maker.hpp"
#include "support/temp_dir.hpp"

namespace tovira::test {
namespace {

using documents::Document;
using documents::Limits;

// Fragments that must appear in a page, in this order.
using PageFragments = std::vector<std::string>;

// One accepted file and what its extraction must give. `name` is passed along with the bytes, and
// `label` names the row in failure messages.
struct Case {
  std::string label;
  std::string name;
  std::string bytes;
  std::string format;
  std::optional<std::string> title;
  // True when the parts are real pages, false when they are sections.
  bool paged;
  // One entry per expected page; an empty entry means that the page must have no text.
  std::vector<PageFragments> pages;
};

void expect_in_order(const std::string& page, const PageFragments& fragments) {
  size_t at = 0;
  for (const std::string& fragment : fragments) {
    // Searches from the end of the previous match, so a fragment that is present but too early
    // counts as missing.
    size_t found = page.find(fragment, at);
    EXPECT_NE(found, std::string::npos) << "\"" << fragment << "\" missing or out of order in:\n"
                                        << page;
    // After a miss the position stays where it was, so the fragments that follow are still checked
    // from the last good match.
    if (found != std::string::npos) at = found + fragment.size();
  }
}

Document run(const std::string& bytes, const std::string& name, const Limits& limits = {}) {
  documents::Progress progress;
  return documents::extract(bytes, name, limits, progress);
}

// Gives the refusal's message, or "(accepted)" when there was none, so a file wrongly let through
// shows up as a plain text mismatch. Other exception types aren't caught here and fail the test by
// themselves.
std::string error_of(const std::string& bytes, const std::string& name, const Limits& limits = {}) {
  try {
    run(bytes, name, limits);
  } catch (const CommandError& e) {
    return e.what();
  }
  return "(accepted)";
}

std::vector<PdfLine> column(double x, const std::vector<std::string>& lines) {
  std::vector<PdfLine> out;
  // Heights in a PDF grow upwards, so going down the page means subtracting: four lines stand at
  // 700, 684, 668 and 652.
  for (size_t i = 0; i < lines.size(); ++i) out.push_back({x, 700.0 - 16 * i, lines[i], false});
  return out;
}

// Both columns use the same four heights, at x = 50 and x = 330. Reading strictly by height would
// mix left and right lines, which the expected order in cases() would reveal.
PdfPage two_columns() {
  PdfPage page;
  page.lines = column(50, {"Izquierda uno del texto", "Izquierda dos del texto",
                           "Izquierda tres del texto", "Izquierda cuatro del texto"});
  for (PdfLine& line : column(330, {"Derecha uno del texto", "Derecha dos del texto",
                                    "Derecha tres del texto", "Derecha cuatro del texto"}))
    page.lines.push_back(line);
  return page;
}

std::vector<Case> cases() {
  PdfPage accents{{{72, 700, "Canción de otoño: añoranza, pingüino y ÉLAN", false}}, false};
  // The last field is true for the Hebrew line alone, marking it as right to left.
  PdfPage rtl{{{72, 700, "Saludo en hebreo:", false}, {300, 680, "שלום עולם", true}}, false};
  // No lines and the flag set: a scanned page without text. Between two pages with text it must
  // come out empty and keep its place, so that later page numbers stay right.
  PdfPage scan{{}, true};
  PdfPage first{{{72, 700, "Antes del escaneo", false}}, false};
  PdfPage last{{{72, 700, "Después del escaneo", false}}, false};
  // Rules the rows fix: DOCX paragraphs are joined by a line break, and without page marks the
  // document is one section, not paged. ODT runs of white space shrink to one space. In Markdown a
  // "#" inside a code fence starts no section, and the title comes from the heading. CR LF becomes
  // LF, and the final line break is dropped.
  return {
      {"pdf with accents and title",
       "informe.pdf",
       make_pdf({accents, text_page(2, 3)}, "Año fiscal – 2025"),
       "pdf",
       "Año fiscal – 2025",
       true,
       {{"Canción de otoño: añoranza, pingüino y ÉLAN"}, {"Pagina 2 linea 1", "Pagina 2 linea 3"}}},
      {"pdf right to left",
       "rtl.pdf",
       make_pdf({rtl}),
       "pdf",
       std::nullopt,
       true,
       {{"Saludo en hebreo:", "שלום עולם"}}},
      {"pdf two columns read one after the other",
       "columnas.pdf",
       make_pdf({two_columns()}),
       "pdf",
       std::nullopt,
       true,
       {{"Izquierda uno", "Izquierda dos", "Izquierda tres", "Izquierda cuatro", "Derecha uno",
         "Derecha dos", "Derecha tres", "Derecha cuatro"}}},
      {"pdf with a scanned page between",
       "mixto.pdf",
       make_pdf({first, scan, last}),
       "pdf",
       std::nullopt,
       true,
       {{"Antes del escaneo"}, {}, {"Después del escaneo"}}},
      {"docx pages and runs",
       "carta.docx",
       make_docx({{"Señora Peña:", "Le escribo por la reunión"}, {"Atentamente, Iñaki"}},
                 "Carta á"),
       "docx",
       "Carta á",
       true,
       {{"Señora Peña:\nLe escribo por la reunión"}, {"Atentamente, Iñaki"}}},
      {"docx without page marks is one section",
       "nota.docx",
       make_docx({{"Solo una nota"}}, std::nullopt),
       "docx",
       std::nullopt,
       false,
       {{"Solo una nota"}}},
      {"odt pages, white space collapsed",
       "acta.odt",
       make_odt({{"Acta   de la\n sesión"}, {"Cierre"}}, "Acta"),
       "odt",
       "Acta",
       true,
       {{"Acta de la sesión"}, {"Cierre"}}},
      {"epub in spine order",
       "libro.epub",
       make_epub({{"Capítulo primero"}, {"Capítulo segundo"}, {"Capítulo tercero", "fin & adiós"}},
                 "El libro"),
       "epub",
       "El libro",
       false,
       {{"Capítulo primero"}, {"Capítulo segundo"}, {"Capítulo tercero\nfin & adiós"}}},
      {"markdown sections at headings",
       "notas.md",
       "# Guía\nIntro\n```\n# no es título\n```\n## Uso\nPasos\n",
       "markdown",
       "Guía",
       false,
       {{"# Guía\nIntro\n```\n# no es título\n```"}, {"## Uso\nPasos"}}},
      {"csv",
       "datos.csv",
       "nombre;ciudad\r\nÁngela;Bogotá\r\n",
       "csv",
       std::nullopt,
       false,
       {{"nombre;ciudad\nÁngela;Bogotá"}}},
      {"text without a known name", "LEEME", "Hola\n", "text", std::nullopt, false, {{"Hola"}}},
  };
}

TEST(Extract, EveryFormatPageByPage) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.label);
    Document doc;
    try {
      doc = run(c.bytes, c.name);
    } catch (const CommandError& e) {
      // Records the refusal and goes on, so one bad format doesn't hide the results of the others.
      ADD_FAILURE() << "refused: " << e.what();
      continue;
    }
    EXPECT_EQ(doc.format, c.format);
    EXPECT_EQ(doc.title, c.title);
    EXPECT_EQ(doc.paged, c.paged);
    // An ASSERT, because the loop below indexes both lists and would run past the shorter one.
    ASSERT_EQ(doc.pages.size(), c.pages.size());
    for (size_t i = 0; i < c.pages.size(); ++i) {
      // With no fragments expect_in_order checks nothing, so an empty page needs this comparison
      // of its own.
      if (c.pages[i].empty()) {
        EXPECT_EQ(doc.pages[i], "") << "page " << i + 1;
      }
      expect_in_order(doc.pages[i], c.pages[i]);
    }
  }
}

TEST(Extract, TextInEveryCommonEncoding) {
  struct Encoded {
    std::string label, bytes, text;
  };
  // Texts with NUL bytes give their length, or they would end at the first one: 10 is the two-byte
  // mark plus four units. The units D83D and DE00 join into 😀, while D800 alone becomes U+FFFD. In
  // the last row, bytes that aren't valid UTF-8 are read one per character, with 80 as €.
  const std::vector<Encoded> table = {
      {"utf-8", "año\r\nñu", "año\nñu"},
      {"utf-8 with mark",
       "\xEF\xBB\xBF"
       "año",
       "año"},
      {"utf-16 le",
       std::string("\xFF\xFE"
                   "a\0\xF1\0\x3D\xD8\x00\xDE",
                   10),
       "añ😀"},
      {"utf-16 be", std::string("\xFE\xFF\0a\0\xF1", 6), "añ"},
      {"utf-16 lone surrogate",
       std::string("\xFF\xFE\x00\xD8"
                   "a\0",
                   6),
       "\xEF\xBF\xBD"
       "a"},
      {"latin-1", "a\xF1o \x80 \xE9t\xE9", "año € été"},
  };
  for (const Encoded& e : table) {
    SCOPED_TRACE(e.label);
    EXPECT_EQ(documents::decode_text(e.bytes), e.text);
    // The same text must come out of the full extraction as a single section.
    EXPECT_EQ(run(e.bytes, "x.txt").pages, std::vector<std::string>{e.text});
  }
}

// Makes the protected file while the test runs, with the qpdf program: "clave" is the user
// password, "dueno" the owner's, 256 the key length. The content is read into a string before
// `dir` is removed.
std::string encrypted_pdf() {
  TempDir dir;
  write_file(dir / "abierto.pdf", make_pdf({text_page(1, 2)}));
  auto result = platform::run_program(
      "qpdf", {"--encrypt", "clave", "dueno", "256", "--", (dir / "abierto.pdf").string(),
               (dir / "cerrado.pdf").string()});
  // An EXPECT, since ASSERT macros return without a value and can't be used in a function that
  // returns a string.
  EXPECT_TRUE(result.started && result.exit_code == 0)
      << "qpdf (scripts/setup.sh installs it): " << result.start_error << result.err;
  return read_file(dir / "cerrado.pdf");
}

TEST(Extract, RefusesWithItsOwnMessage) {
  std::string docx = make_docx({{"Hola"}}, std::nullopt);
  // A ZIP keeps its directory of entries at the end, so the first half has lost it.
  std::string cut_docx = docx.substr(0, docx.size() / 2);
  std::string scrambled = docx;
  // Changes the middle and leaves 60 bytes intact at either end, so the file still begins and ends
  // like a ZIP but its contents no longer make sense.
  for (size_t i = 60; i < scrambled.size() - 60; ++i)
    scrambled[i] = static_cast<char>(scrambled[i] ^ 0x5A);
  // A sound archive whose document has tags left open, so the failure comes from the XML and not
  // from the ZIP.
  std::string not_xml =
      archive_bytes(ArchiveFormat::kZip,
                    {{"word/document.xml", ArchiveItem::Kind::kFile, "<w:document><w:body>"}});
  // Both limits are exceeded by exactly one below: four pages against 3, eleven bytes against 10.
  // Their other fields keep the defaults.
  Limits three_pages;
  three_pages.pages = 3;
  Limits ten_bytes;
  ten_bytes.file_bytes = 10;
  struct Refusal {
    std::string label, bytes, name, error;
    Limits limits;
  };
  // A PDF is refused as scanned when none of its pages has text; the mixed one in cases() is
  // accepted. The bomb asks for 40u << 20 bytes, which is 40 MiB. Depth is tried at 300 and at
  // 200000, where a reader that recursed without a limit could exhaust the stack. "PK\x05\x06"
  // plus 18 zero bytes is a valid empty ZIP, so the answer is an unknown format, not a damaged
  // file.
  const std::vector<Refusal> table = {
      {"scanned pdf", make_pdf({{{}, true}, {{}, true}}), "scan.pdf", documents::kPdfScanned, {}},
      {"protected pdf", encrypted_pdf(), "cerrado.pdf", documents::kPdfLocked, {}},
      {"damaged pdf",
       "%PDF-1.4\n1 0 obj << /Type /Catalog >>\n%%EOF",
       "roto.pdf",
       documents::kPdfDamaged,
       {}},
      {"pdf past the page limit",
       make_pdf({text_page(1, 1), text_page(2, 1), text_page(3, 1), text_page(4, 1)}), "largo.pdf",
       documents::kTooManyPages, three_pages},
      {"docx past the page limit", make_docx({{"1"}, {"2"}, {"3"}, {"4"}}, std::nullopt),
       "largo.docx", documents::kTooManyPages, three_pages},
      {"file past the size limit", "12345678901", "x.txt", documents::kTooLarge, ten_bytes},
      {"truncated zip", cut_docx, "carta.docx", documents::kDamaged, {}},
      {"scrambled zip", scrambled, "carta.docx", documents::kDamaged, {}},
      {"body that is not xml", not_xml, "carta.docx", documents::kDamaged, {}},
      {"zip bomb", make_bomb_docx(40u << 20), "bomba.docx", documents::kUnpackTooLarge, {}},
      {"too many entries", make_crowded_docx(10001), "lleno.docx", documents::kUnpackTooLarge, {}},
      {"deep xml", make_deep_docx(300), "hondo.docx", documents::kTooDeep, {}},
      {"very deep xml", make_deep_docx(200000), "hondo.docx", documents::kTooDeep, {}},
      {"zip of something else",
       std::string("PK\x05\x06") + std::string(18, '\0'),
       "vacio.zip",
       documents::kUnknownFormat,
       {}},
      {"binary",
       std::string("\x7F"
                   "ELF\0\0\0",
                   7),
       "programa",
       documents::kUnknownFormat,
       {}},
  };
  for (const Refusal& r : table) {
    SCOPED_TRACE(r.label);
    EXPECT_EQ(error_of(r.bytes, r.name, r.limits), r.error);
  }
}

}  // namespace
}  // namespace tovira::test
