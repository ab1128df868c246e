// Zip containers (Word, OpenDocument, EPUB) as any file could hold them:
// the unpacking stays inside its budget, nothing touches the disk, and every
// outcome is a document of UTF-8 pages or a refusal with a message.
#include <string>

#include "core/documents/extract.hpp"
#include "core/host/command_error.hpp"
#include "core/text/utf8.hpp"
#include "fuzz_support.hpp"

namespace documents = tovira::documents;
using tovira::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = tovira::fuzz::as_text(data, size);
  // Only the zip path: other bytes would reach the PDF and text readers.
  if (!bytes.starts_with("PK")) return 0;
  documents::Limits limits;
  limits.pages = 16;
  limits.zip_entries = 64;
  limits.unpack_floor = 1 << 20;
  limits.unpack_total = 4 << 20;
  limits.xml_depth = 64;
  documents::Progress progress;
  try {
    documents::Document doc = documents::extract(bytes, "f.docx", limits, progress);
    check(!doc.pages.empty() && doc.pages.size() <= limits.pages, "page count outside 1..limit");
    for (const std::string& page : doc.pages)
      check(tovira::is_valid_utf8(page), "page is not UTF-8");
    check(!doc.title || tovira::is_valid_utf8(*doc.title), "title not UTF-8");
  } catch (const tovira::CommandError&) {
    // A refusal: damaged, a zip bomb, too deep, too many pages, unknown.
  }
  return 0;
}
