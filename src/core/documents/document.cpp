/*
 * Turns an extracted document into the JSON the page receives, with counts taken from the text of
 * its entries.
 */
#include "core/documents/document.hpp"

#include <cmath>

#include "core/text/unicode_text.hpp"

namespace tovira::documents {

std::uint64_t estimate_tokens(std::uint64_t utf16_units) {
  // Rounds to the nearest whole token: 10 units / 3.5 = 2.86 gives 3, and 0 units give 0.
  return static_cast<std::uint64_t>(std::llround(static_cast<double>(utf16_units) / 3.5));
}

json document_json(const Document& document, const std::string& name, std::uint64_t bytes) {
  std::uint64_t chars = 0;
  // Summed per entry, so breaks between entries add nothing to the count.
  for (const std::string& page : document.pages) chars += utf16_length(page);
  json title = document.title ? json(*document.title) : json(nullptr);
  return json{
      {"name", name},
      {"bytes", bytes},
      {"format", document.format},
      {"title", title},
      {"unit", document.paged ? "page" : "section"},
      {"pages", document.pages},
      {"counts",
       {{"pages", document.pages.size()}, {"chars", chars}, {"tokens", estimate_tokens(chars)}}}};
}

}  // namespace tovira::documents
