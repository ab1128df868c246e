#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/documents/document.hpp"

namespace tovira::documents {

// Bytes of a text file as UTF-8: a UTF-8 byte-order mark is dropped, UTF-16
// with a byte-order mark (either order) is converted, valid UTF-8 is kept, and
// anything else is read as Latin-1 (with the Windows-1252 letters, such as
// "€" and curly quotes, where Latin-1 has control codes). Line ends become
// line feeds.
std::string decode_text(std::string_view bytes);

// Plain text and CSV: one section. Markdown: one section per heading of
// level one or two outside code fences; the first level-one heading is the
// title.
Document read_plain(std::string_view bytes, const std::string& format);

}  // namespace tovira::documents
