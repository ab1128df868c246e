#pragma once
#include <string>
#include <string_view>

#include "core/documents/document.hpp"
#include "core/documents/limits.hpp"
#include "core/documents/progress.hpp"

namespace tovira::documents {

// Reads a document of any format Tovira knows, told apart by its content
// first (a PDF or a zip container) and by the extension of `name` for
// text. Throws CommandError with a Spanish message for the person.
Document extract(std::string_view bytes, const std::string& name, const Limits& limits,
                 Progress& progress);

// The extensions the open-file dialog offers for documents.
const std::vector<std::string>& document_extensions();

}  // namespace tovira::documents
