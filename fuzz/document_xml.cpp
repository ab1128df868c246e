// The XML of office documents and EPUB chapters, as any file could hold it:
// whatever comes in, the text that comes out is UTF-8, the pages stay under
// the limit, and a refusal is one of the document messages.
#include <string>

#include "core/documents/office_formats.hpp"
#include "core/host/command_error.hpp"
#include "core/text/utf8.hpp"
#include "fuzz_support.hpp"

namespace {

using tovira::fuzz::check;
namespace documents = tovira::documents;

template <typename Read>
void guarded(Read read) {
  try {
    read();
  } catch (const tovira::CommandError&) {
    // Damaged, too deep or too many pages: a refusal, as it should be.
  }
}

void check_pages(const std::vector<std::string>& pages, const documents::Limits& limits) {
  check(!pages.empty() && pages.size() <= limits.pages, "page count outside 1..limit");
  for (const std::string& page : pages) check(tovira::is_valid_utf8(page), "page is not UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view xml = tovira::fuzz::as_text(data, size);
  documents::Limits limits;
  limits.pages = 8;
  limits.xml_depth = 64;
  guarded([&] { check_pages(documents::docx_body_text(xml, limits), limits); });
  guarded([&] { check_pages(documents::odt_body_text(xml, limits), limits); });
  guarded([&] {
    check(tovira::is_valid_utf8(documents::xhtml_text(xml, limits)), "chapter not UTF-8");
  });
  guarded([&] {
    auto title = documents::dublin_core_title(xml, limits);
    check(!title || tovira::is_valid_utf8(*title), "title not UTF-8");
  });
  return 0;
}
