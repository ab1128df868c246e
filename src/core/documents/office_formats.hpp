#pragma once
#include <string_view>

#include "core/documents/document.hpp"
#include "core/documents/limits.hpp"
#include "core/documents/progress.hpp"
#include "core/documents/zip_archive.hpp"

namespace tovira::documents {

// The text of the XML part of an office document. Word's body
// ("word/document.xml") breaks pages at its page breaks and where Word last
// laid out a new page; OpenDocument's content ("content.xml") where
// LibreOffice laid one out (soft page breaks). Deleted revisions and field
// codes are left out.
std::vector<std::string> docx_body_text(std::string_view xml, const Limits& limits);
std::vector<std::string> odt_body_text(std::string_view xml, const Limits& limits);

// The visible text of one XHTML chapter: blocks on lines of their own, no
// head, script or style.
std::string xhtml_text(std::string_view xml, const Limits& limits);

// The title of a Dublin Core metadata part ("docProps/core.xml",
// "meta.xml", an EPUB package), if it names one.
std::optional<std::string> dublin_core_title(std::string_view xml, const Limits& limits);

// Whole containers.
Document read_docx(ZipArchive& zip, const Limits& limits);
Document read_odt(ZipArchive& zip, const Limits& limits);
Document read_epub(ZipArchive& zip, const Limits& limits, Progress& progress);

}  // namespace tovira::documents
