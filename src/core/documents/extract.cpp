#include "core/documents/extract.hpp"

#include "core/documents/messages.hpp"
#include "core/documents/office_formats.hpp"
#include "core/documents/pdf.hpp"
#include "core/documents/plain_text.hpp"
#include "core/host/command_error.hpp"
#include "core/text/unicode_text.hpp"

namespace tovira::documents {
namespace {

std::string extension_of(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return "";
  return ascii_lower(name.substr(dot + 1));
}

bool is_pdf(std::string_view bytes) {
  // Readers accept the header anywhere in the first kilobyte.
  return bytes.substr(0, 1024).find("%PDF-") != std::string_view::npos;
}

bool is_zip(std::string_view bytes) {
  return bytes.starts_with("PK\x03\x04") || bytes.starts_with("PK\x05\x06");
}

bool is_container_name(const std::string& extension) {
  return extension == "docx" || extension == "odt" || extension == "epub";
}

// A zip whose name says Word, OpenDocument or EPUB but whose content is none
// of them has lost what made it one.
Document read_container(std::string_view bytes, const std::string& extension, const Limits& limits,
                        Progress& progress) {
  ZipArchive zip(bytes, limits);
  if (zip.has("word/document.xml")) return read_docx(zip, limits);
  std::string mimetype = zip.read("mimetype").value_or("");
  if (mimetype.starts_with("application/epub+zip")) return read_epub(zip, limits, progress);
  if (mimetype.starts_with("application/vnd.oasis.opendocument.text")) return read_odt(zip, limits);
  if (zip.has("META-INF/container.xml")) return read_epub(zip, limits, progress);
  throw CommandError(is_container_name(extension) ? kDamaged : kUnknownFormat);
}

// Text that is not marked as such by its name is still text when it has no
// NUL byte (UTF-16 text always starts with its byte-order mark here).
bool looks_like_text(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return true;
  return bytes.substr(0, 65536).find('\0') == std::string_view::npos;
}

std::string text_format(const std::string& extension) {
  if (extension == "md" || extension == "markdown") return "markdown";
  if (extension == "csv" || extension == "tsv") return "csv";
  return "text";
}

}  // namespace

const std::vector<std::string>& document_extensions() {
  static const std::vector<std::string> kExtensions = {"pdf", "docx",     "odt", "epub", "txt",
                                                       "md",  "markdown", "csv", "tsv"};
  return kExtensions;
}

Document extract(std::string_view bytes, const std::string& name, const Limits& limits,
                 Progress& progress) {
  if (bytes.size() > limits.file_bytes) throw CommandError(kTooLarge);
  std::string extension = extension_of(name);
  if (is_pdf(bytes)) return read_pdf(bytes, limits, progress);
  if (is_zip(bytes)) return read_container(bytes, extension, limits, progress);
  if (extension == "pdf") throw CommandError(kPdfDamaged);
  if (is_container_name(extension)) throw CommandError(kDamaged);
  if (!looks_like_text(bytes)) throw CommandError(kUnknownFormat);
  return read_plain(bytes, text_format(extension));
}

}  // namespace tovira::documents
