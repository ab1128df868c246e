#pragma once
#include <cstddef>
#include <cstdint>

namespace tovira::documents {

// What one attached document may cost. Every reader checks these while it
// reads, never trusting the sizes a file declares about itself.
struct Limits {
  std::uint64_t file_bytes = 100ull * 1024 * 1024;
  size_t pages = 2000;
  // Zip containers (DOCX, ODT, EPUB): entries listed, and bytes unpacked in
  // all, which may not pass `unpack_ratio` times the container's own size,
  // except that small containers may always unpack `unpack_floor`.
  size_t zip_entries = 10000;
  std::uint64_t unpack_total = 256ull * 1024 * 1024;
  std::uint64_t unpack_floor = 16ull * 1024 * 1024;
  std::uint64_t unpack_ratio = 100;
  // Elements inside elements: real documents stay well under a hundred.
  size_t xml_depth = 256;
};

}  // namespace tovira::documents
