/*
 * Edits the last page in place as text arrives, deciding on spaces and line ends from the
 * characters already written there. The constructor adds the first page and no method removes it
 * before finish(), so there is always a last page to edit. Repair and trimming wait until
 * finish().
 */
#include "core/documents/page_text.hpp"

#include "core/documents/messages.hpp"
#include "core/host/command_error.hpp"
#include "core/text/unicode_text.hpp"
#include "core/text/utf8.hpp"

namespace tovira::documents {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

bool PageText::blank(std::string_view text) {
  for (char c : text) {
    if (!is_space(c)) return false;
  }
  return true;
}

// Because it looks at the page and not at the previous call, a run split over two calls still
// collapses: "a " then " b" gives "a b".
void PageText::add_collapsed(std::string_view text) {
  std::string& page = pages_.back();
  for (char c : text) {
    if (!is_space(c)) {
      page += c;
    } else if (!page.empty() && page.back() != ' ' && page.back() != '\n') {
      page += ' ';
    }
  }
}

void PageText::line_break() {
  std::string& page = pages_.back();
  while (!page.empty() && page.back() == ' ') page.pop_back();
  // One empty line may stand between paragraphs; a third line feed in a row is dropped, and an
  // empty page never starts with one.
  if (page.size() >= 2 && page.ends_with("\n\n")) return;
  if (!page.empty()) page += '\n';
}

void PageText::end_line() {
  const std::string& page = pages_.back();
  if (!page.empty() && page.back() != '\n') line_break();
}

void PageText::page_break() {
  if (blank(pages_.back())) return;
  // Tested before adding, so exactly page_limit_ pages fit and the next one throws.
  if (pages_.size() >= page_limit_) throw CommandError(kTooManyPages);
  pages_.emplace_back();
}

std::vector<std::string> PageText::finish() {
  std::vector<std::string> out;
  for (std::string& page : pages_) {
    // XML text is only trusted as UTF-8 once repaired.
    std::string text = replace_invalid_utf8(page);
    out.emplace_back(trim_unicode_space(text));
  }
  // A break at the end of the document leaves an empty last page, which is dropped. A sole empty
  // page stays, so callers can rely on front().
  if (out.size() > 1 && out.back().empty()) out.pop_back();
  return out;
}

}  // namespace tovira::documents
