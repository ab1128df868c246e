#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tovira::documents {

// Gathers the text of a document page by page while its XML is walked.
class PageText {
 public:
  explicit PageText(size_t page_limit) : page_limit_(page_limit) { pages_.emplace_back(); }

  // Text kept as it is (Word's runs, preformatted HTML).
  void add(std::string_view text) { pages_.back().append(text); }
  // Text whose white space runs count as one space (OpenDocument and HTML
  // paragraphs): no space at the start of a line or after another one.
  void add_collapsed(std::string_view text);
  // Ends the line, without piling up empty lines: a line break after an
  // empty line is dropped.
  void line_break();
  // Makes sure what follows starts a line of its own (HTML blocks).
  void end_line();
  // Starts a new page unless the current one holds no text yet (a page break
  // right after another one, or at the very start). Throws CommandError past
  // the page limit.
  void page_break();

  bool empty() const { return pages_.size() == 1 && blank(pages_.back()); }
  // The pages, each without white space at either end.
  std::vector<std::string> finish();

 private:
  static bool blank(std::string_view text);
  size_t page_limit_;
  std::vector<std::string> pages_;
};

}  // namespace tovira::documents
