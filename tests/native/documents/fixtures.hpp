#pragma once
#include <optional>
#include <string>
#include <vector>

namespace tovira::test {

// Office documents built in memory with the zip and XML of the formats, so
// the tests depend on no sample file. Each inner list is one page (Word,
// OpenDocument: pages end where the program laid out a new one) or one
// chapter (EPUB); each string is one paragraph.
using Pages = std::vector<std::vector<std::string>>;

std::string make_docx(const Pages& pages, const std::optional<std::string>& title);
std::string make_odt(const Pages& pages, const std::optional<std::string>& title);
// The spine lists the chapters in order while the manifest and the archive
// hold them backwards, so only the spine gives the reading order.
std::string make_epub(const Pages& chapters, const std::optional<std::string>& title);

// A Word file whose body nests `depth` elements inside one another.
std::string make_deep_docx(size_t depth);
// A Word file whose body unpacks to `bytes` of repeated text (a zip bomb
// when large: deflate shrinks it about a thousand times).
std::string make_bomb_docx(size_t bytes);
// A zip container holding `count` small entries besides a valid body.
std::string make_crowded_docx(size_t count);

}  // namespace tovira::test
