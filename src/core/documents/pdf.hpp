#pragma once
#include <string_view>

#include "core/documents/document.hpp"
#include "core/documents/limits.hpp"
#include "core/documents/progress.hpp"

namespace tovira::documents {

// Each page's text in reading order (columns one after the other, right-to-
// left lines in their logical order), as poppler's own pdftotext reads it.
// Throws CommandError: locked, damaged, too many pages, or no text at all
// (a scan). Pages without text in a document that has some stay empty.
Document read_pdf(std::string_view bytes, const Limits& limits, Progress& progress);

}  // namespace tovira::documents
