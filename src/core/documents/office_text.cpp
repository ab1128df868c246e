/*
 * Turns the XML parts of word-processor files and XHTML chapters into plain text. The XML is
 * parsed and depth-checked first, then walk() drives a visitor over it: enter() writes text and
 * decides whether to go into an element, and leave() writes the separators that follow its
 * content. The text visitors share one PageText per call, which settles white space and page
 * limits and hands over the pages at the end. The title search uses the same parse and walk but
 * keeps its own result.
 */
#include "core/documents/office_formats.hpp"
#include "core/documents/page_text.hpp"
#include "core/documents/xml_tree.hpp"

namespace tovira::documents {
namespace {

struct WordVisitor {
  PageText& out;
  bool enter(const pugi::xml_node& node) {
    if (node.type() == pugi::node_pcdata) {
      // The parser keeps white space between tags as text nodes, so only text directly inside a
      // "t" element counts; otherwise the indentation of the XML would land in the page.
      if (local_name(node.parent()) == "t") out.add(node.value());
      return false;
    }
    std::string_view name = local_name(node);
    if (name == "tab") out.add("\t");
    if (name == "cr") out.line_break();
    // When a page break element and a rendered break fall together, both call page_break(), and
    // the second does nothing because the new page is still blank.
    if (name == "lastRenderedPageBreak") out.page_break();
    if (name == "br") {
      // A "br" with no type, or with one other than "page", ends the line. The attribute is
      // matched with its "w:" prefix, unlike element names.
      if (std::string_view(node.attribute("w:type").value()) == "page") {
        out.page_break();
      } else {
        out.line_break();
      }
    }
    return name != "delText" && name != "instrText";
  }
  void leave(const pugi::xml_node& node) {
    std::string_view name = local_name(node);
    if (name == "p") out.line_break();
    if (name == "tc") out.add("\t");
  }
};

// In OpenDocument text, runs of white space count as one space; spaces,
// tabs and line breaks that matter are elements.
struct OpenDocumentVisitor {
  PageText& out;
  bool enter(const pugi::xml_node& node) {
    if (node.type() == pugi::node_pcdata) {
      out.add_collapsed(node.value());
      return false;
    }
    std::string_view name = local_name(node);
    // A missing count means one space, and the cap of 1000 stops a huge declared count from
    // building a huge string. add() is needed here: add_collapsed() would fold text:c="3" back
    // into one space.
    if (name == "s")
      out.add(std::string(std::min(node.attribute("text:c").as_uint(1), 1000u), ' '));
    if (name == "tab") out.add("\t");
    if (name == "line-break") out.line_break();
    if (name == "soft-page-break") out.page_break();
    // Revision records, styles and font declarations are not body text, so their children are
    // skipped.
    return name != "tracked-changes" && name != "automatic-styles" && name != "font-face-decls";
  }
  void leave(const pugi::xml_node& node) {
    std::string_view name = local_name(node);
    if (name == "p" || name == "h") out.line_break();
    if (name == "table-cell") out.add("\t");
  }
};

// Blocks get a line of their own. Table cells are left out on purpose of the list: "tr" ends the
// line, so the cells of a row stay together on it.
bool is_block(std::string_view name) {
  static const std::string_view kBlocks[] = {
      "p",  "div", "h1",  "h2",      "h3",         "h4",     "h5",     "h6",      "li",
      "tr", "hr",  "pre", "section", "blockquote", "header", "footer", "article", "ul",
      "ol", "dt",  "dd",  "table",   "figcaption", "aside",  "nav"};
  for (std::string_view block : kBlocks) {
    if (name == block) return true;
  }
  return false;
}

struct HtmlVisitor {
  PageText& out;
  // Counts open "pre" elements rather than flagging one, so text after a nested "pre" closes is
  // still kept as it is. walk() calls leave() even for elements whose children were skipped, so
  // enter() must count each "pre" it meets.
  int preformatted = 0;
  bool enter(const pugi::xml_node& node) {
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
      if (preformatted > 0) {
        out.add(node.value());
      } else {
        out.add_collapsed(node.value());
      }
      return false;
    }
    std::string_view name = local_name(node);
    if (name == "head" || name == "script" || name == "style") return false;
    if (name == "pre") ++preformatted;
    if (name == "br") out.line_break();
    // Does nothing at the start of a line, so nested blocks such as a "p" inside an "li" add no
    // empty lines.
    if (is_block(name)) out.end_line();
    if (name == "td" || name == "th") out.add(" ");
    return true;
  }
  void leave(const pugi::xml_node& node) {
    std::string_view name = local_name(node);
    if (name == "pre") --preformatted;
    if (is_block(name)) out.end_line();
  }
};

// Visitor must be an aggregate whose first member is a PageText reference, since it is built as
// Visitor{out}.
template <typename Visitor>
std::vector<std::string> walk_text(std::string_view xml, const Limits& limits) {
  pugi::xml_document doc;
  parse_xml(doc, xml, limits);
  PageText out(limits.pages);
  Visitor visitor{out};
  walk(doc, visitor);
  return out.finish();
}

// Keeps the first "dc:title" that has text; an empty one is passed over and the search goes on.
// Once a title is found, enter() turns down every later node, so nothing further is descended
// into.
struct TitleVisitor {
  std::optional<std::string> title;
  bool enter(const pugi::xml_node& node) {
    if (title || node.type() != pugi::node_element) return false;
    if (std::string_view(node.name()) != "dc:title") return true;
    // A one-page PageText serves only to collapse, repair and trim the title as body text would
    // be.
    PageText text(1);
    text.add_collapsed(node.child_value());
    std::vector<std::string> done = text.finish();
    if (!done.front().empty()) title = done.front();
    return false;
  }
  void leave(const pugi::xml_node&) {}
};

}  // namespace

std::vector<std::string> docx_body_text(std::string_view xml, const Limits& limits) {
  return walk_text<WordVisitor>(xml, limits);
}

std::vector<std::string> odt_body_text(std::string_view xml, const Limits& limits) {
  return walk_text<OpenDocumentVisitor>(xml, limits);
}

std::string xhtml_text(std::string_view xml, const Limits& limits) {
  Limits one_page = limits;
  one_page.pages = 1;
  // HtmlVisitor never breaks pages and finish() returns at least one page, so front() exists and
  // holds the whole chapter, even an empty one.
  return walk_text<HtmlVisitor>(xml, one_page).front();
}

std::optional<std::string> dublin_core_title(std::string_view xml, const Limits& limits) {
  pugi::xml_document doc;
  parse_xml(doc, xml, limits);
  TitleVisitor visitor;
  walk(doc, visitor);
  return visitor.title;
}

}  // namespace tovira::documents
