#pragma once
#include <cstddef>
#include <span>
#include <string_view>

namespace tovira::app {

// One file carried inside the executable, served under `path` ("/app.js").
struct EmbeddedFile {
  std::string_view path;
  const unsigned char* data;
  std::size_t size;
};

// The files of this executable; defined by the code generated at build time.
std::span<const EmbeddedFile> embedded_pages();

// The file served under path, or nullptr.
const EmbeddedFile* find_page(std::span<const EmbeddedFile> files, std::string_view path);

// The Content-Type a file is served with, from its extension.
std::string_view content_type_for(std::string_view path);

}  // namespace tovira::app
