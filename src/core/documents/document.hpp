#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace tovira::documents {

// The text of one document, as the page receives it. Formats with pages
// (PDF, and Word or OpenDocument files that recorded where their pages broke)
// give one entry per page; the others give sections (EPUB chapters, Markdown
// headings) or one section for the whole text.
struct Document {
  std::string format;  // "pdf", "docx", "odt", "epub", "text", "markdown", "csv"
  std::optional<std::string> title;
  bool paged = false;  // entries are pages rather than sections
  std::vector<std::string> pages;
};

// The page's own estimate where no model has counted: one token every 3.5
// UTF-16 units of text (CHARS_PER_TOKEN in ui/core/state.js).
std::uint64_t estimate_tokens(std::uint64_t utf16_units);

// {bytes, counts: {chars, pages, tokens}, format, name, pages: [text...],
//  title, unit: "page"|"section"}; chars are UTF-16 units, as the page
// measures text.
json document_json(const Document& document, const std::string& name, std::uint64_t bytes);

}  // namespace tovira::documents
