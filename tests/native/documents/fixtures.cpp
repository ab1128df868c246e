/*
 * Builds Word, OpenDocument and EPUB files as zip bytes held in a string. The makers assemble the
 * XML by concatenation, pass the caller's text through escape(), gather the parts as archive items
 * and end in zip(). Word and OpenDocument share core_title() for their metadata part, and the Word
 * makers share an opening that each of them has to close itself. The last three makers bend one
 * dimension each: nesting depth, unpacked size or number of entries.
 */
#include "fixtures.hpp"

#include "support/archive_builder.hpp"

namespace tovira::test {
namespace {

// Replaces only the two characters that can't stand in element text, so "a<b&c" becomes
// "a&lt;b&amp;c". Quotes pass unchanged, which means the result fits between tags but not inside
// an attribute value.
std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<') {
      out += "&lt;";
    } else if (c == '&') {
      out += "&amp;";
    } else {
      out += c;
    }
  }
  return out;
}

std::string zip(std::vector<ArchiveItem> items) {
  return archive_bytes(ArchiveFormat::kZip, items);
}

// An absent title leaves the dc:title element out, while an empty string still writes an empty
// one, so a test can tell the two apart. The root name is pasted in as given, in both the opening
// and the closing tag.
std::string core_title(const std::optional<std::string>& title, const std::string& root) {
  std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root +
                     " xmlns:dc=\"http://purl.org/dc/elements/1.1/\">";
  return head + (title ? "<dc:title>" + escape(*title) + "</dc:title>" : "") + "</" + root + ">";
}

// Leaves w:document and w:body open: whoever appends to it must close both, body first.
const char* kWordHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">\n"
    "  <w:body>\n";

}  // namespace

std::string make_docx(const Pages& pages, const std::optional<std::string>& title) {
  std::string body = kWordHead;
  // The page mark hangs on a page's first paragraph, so a page without paragraphs leaves no trace:
  // {{"a"}, {}, {"b"}} yields one mark, before "b".
  for (size_t p = 0; p < pages.size(); ++p) {
    for (size_t i = 0; i < pages[p].size(); ++i) {
      // Word splits a paragraph into runs; a page laid out after the first
      // starts with the mark Word leaves there.
      bool first = p > 0 && i == 0;
      std::string text = escape(pages[p][i]);
      // Half is counted in bytes, so the loop below moves the cut past UTF-8 continuation bytes
      // (10xxxxxx). "añb" has 4 bytes and a cut at 2, inside the "ñ"; it moves to 3 and gives "añ"
      // and "b". A lone "ñ" ends up whole in the first run, with the second one empty.
      size_t half = text.size() / 2;
      while (half < text.size() && (static_cast<unsigned char>(text[half]) & 0xC0) == 0x80) ++half;
      body += "    <w:p>\n      <w:r>" + std::string(first ? "<w:lastRenderedPageBreak/>" : "") +
              "<w:t xml:space=\"preserve\">" + text.substr(0, half) + "</w:t></w:r>\n" +
              "      <w:r><w:t>" + text.substr(half) + "</w:t></w:r>\n    </w:p>\n";
    }
  }
  body += "  </w:body>\n</w:document>\n";
  return zip(
      {{"[Content_Types].xml", ArchiveItem::Kind::kFile, "<Types/>"},
       {"word/document.xml", ArchiveItem::Kind::kFile, body},
       {"docProps/core.xml", ArchiveItem::Kind::kFile, core_title(title, "cp:coreProperties")}});
}

std::string make_odt(const Pages& pages, const std::optional<std::string>& title) {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">\n"
      " <office:body>\n  <office:text>\n";
  for (size_t p = 0; p < pages.size(); ++p) {
    // Written between pages rather than attached to a paragraph, so unlike in make_docx an empty
    // page still counts: {{"a"}, {}, {"b"}} yields two breaks.
    if (p > 0) body += "   <text:soft-page-break/>\n";
    for (const std::string& paragraph : pages[p]) {
      // Indentation inside a paragraph is white space OpenDocument collapses.
      body += "   <text:p>\n     " + escape(paragraph) + "\n   </text:p>\n";
    }
  }
  body += "  </office:text>\n </office:body>\n</office:document-content>\n";
  // OpenDocument wants the mimetype entry first in the archive, so keep it at the head of this
  // list.
  return zip({{"mimetype", ArchiveItem::Kind::kFile, "application/vnd.oasis.opendocument.text"},
              {"content.xml", ArchiveItem::Kind::kFile, body},
              {"meta.xml", ArchiveItem::Kind::kFile, core_title(title, "office:document-meta")}});
}

std::string make_epub(const Pages& chapters, const std::optional<std::string>& title) {
  // The mimetype entry has to come first here too. The full-path in container.xml must match the
  // name under which the package file is added at the end, or a reader can't find the chapters.
  std::vector<ArchiveItem> items = {
      {"mimetype", ArchiveItem::Kind::kFile, "application/epub+zip"},
      {"META-INF/container.xml", ArchiveItem::Kind::kFile,
       "<?xml version=\"1.0\"?><container version=\"1.0\" "
       "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
       "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
       "</rootfiles></container>"}};
  std::string manifest, spine;
  // The test runs before the decrement, so the unsigned index goes from size - 1 down to 0 without
  // wrapping, and no chapters means no pass. Two chapters are stored as c2, then c1.
  for (size_t i = chapters.size(); i-- > 0;) {
    std::string id = "c" + std::to_string(i + 1);
    // The href is relative to the folder of content.opf: text/c1.xhtml there is
    // OEBPS/text/c1.xhtml in the archive.
    manifest += "<item id=\"" + id + "\" href=\"text/" + id +
                ".xhtml\" media-type=\"application/xhtml+xml\"/>";
    // The head carries a title and a style rule that are not chapter text; a reader that takes in
    // more than the body would show "no" or "p{}".
    std::string html =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
        "<head><title>no</title><style>p{}</style></head>\n<body>\n";
    for (const std::string& paragraph : chapters[i]) html += "  <p>" + escape(paragraph) + "</p>\n";
    items.push_back(
        {"OEBPS/text/" + id + ".xhtml", ArchiveItem::Kind::kFile, html + "</body></html>"});
  }
  // Counts upwards, against the loop above, and refers to chapters by the same "c" plus number
  // ids.
  for (size_t i = 0; i < chapters.size(); ++i)
    spine += "<itemref idref=\"c" + std::to_string(i + 1) + "\"/>";
  std::string opf =
      "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
      "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
      (title ? "<dc:title>" + escape(*title) + "</dc:title>" : std::string()) +
      "</metadata><manifest>" + manifest + "</manifest><spine>" + spine + "</spine></package>";
  items.push_back({"OEBPS/content.opf", ArchiveItem::Kind::kFile, opf});
  return zip(items);
}

std::string make_deep_docx(size_t depth) {
  std::string body = kWordHead;
  // Each level adds 15 bytes of tags, so a depth of 1000 costs about 15 kB; zero leaves a plain
  // paragraph.
  for (size_t i = 0; i < depth; ++i) body += "<w:sdt>";
  body += "<w:p><w:r><w:t>hondo</w:t></w:r></w:p>";
  for (size_t i = 0; i < depth; ++i) body += "</w:sdt>";
  body += "</w:body></w:document>";
  return zip({{"word/document.xml", ArchiveItem::Kind::kFile, body}});
}

std::string make_bomb_docx(size_t bytes) {
  std::string body = kWordHead;
  // The whole text is built in memory before it is packed, so the test process itself pays for
  // `bytes`. The letter needs no escaping, which keeps the unpacked size at `bytes` plus fixed
  // markup.
  body += "<w:p><w:r><w:t>" + std::string(bytes, 'a') + "</w:t></w:r></w:p></w:body></w:document>";
  return zip({{"word/document.xml", ArchiveItem::Kind::kFile, body}});
}

std::string make_crowded_docx(size_t count) {
  std::vector<ArchiveItem> items;
  for (size_t i = 0; i < count; ++i)
    items.push_back({"media/" + std::to_string(i), ArchiveItem::Kind::kFile, "x"});
  // The body comes after the small entries, for count + 1 in total, so a reader that goes through
  // the list in order meets all of them first.
  items.push_back(
      {"word/document.xml", ArchiveItem::Kind::kFile,
       std::string(kWordHead) + "<w:p><w:r><w:t>ok</w:t></w:r></w:p></w:body></w:document>"});
  return zip(items);
}

}  // namespace tovira::test
