#include "app/embedded_pages.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace tovira::app {

const EmbeddedFile* find_page(std::span<const EmbeddedFile> files, std::string_view path) {
  auto it = std::find_if(files.begin(), files.end(),
                         [path](const EmbeddedFile& file) { return file.path == path; });
  return it == files.end() ? nullptr : &*it;
}

std::string_view content_type_for(std::string_view path) {
  // Text types say their charset: the scripts hold Spanish text, and a
  // script without one would be read as Latin-1.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
  }};
  for (const auto& [extension, type] : kTypes) {
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace tovira::app
