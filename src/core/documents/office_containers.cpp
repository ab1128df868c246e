#include "core/documents/messages.hpp"
#include "core/documents/office_formats.hpp"
#include "core/host/command_error.hpp"

namespace tovira::documents {
namespace {

std::string required(ZipArchive& zip, const std::string& name) {
  std::optional<std::string> bytes = zip.read(name);
  if (!bytes) throw CommandError(kDamaged);
  return *bytes;
}

std::optional<std::string> title_of(ZipArchive& zip, const std::string& name,
                                    const Limits& limits) {
  std::optional<std::string> bytes = zip.read(name);
  return bytes ? dublin_core_title(*bytes, limits) : std::nullopt;
}

// Word and LibreOffice record page breaks only once they have laid the text
// out; a file without any is one section rather than a page.
Document paged(std::string format, std::optional<std::string> title,
               std::vector<std::string> pages) {
  bool has_pages = pages.size() > 1;
  return Document{std::move(format), std::move(title), has_pages, std::move(pages)};
}

}  // namespace

Document read_docx(ZipArchive& zip, const Limits& limits) {
  std::string body = required(zip, "word/document.xml");
  return paged("docx", title_of(zip, "docProps/core.xml", limits), docx_body_text(body, limits));
}

Document read_odt(ZipArchive& zip, const Limits& limits) {
  std::string body = required(zip, "content.xml");
  return paged("odt", title_of(zip, "meta.xml", limits), odt_body_text(body, limits));
}

}  // namespace tovira::documents
