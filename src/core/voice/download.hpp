#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace tovira {

struct Download {
  std::string url;
  std::filesystem::path destination;
  std::string expected_sha256;  // hex; the file must match it to be kept
  const std::atomic<bool>* cancel = nullptr;
  // Told (received, announced total or 0) about once per 512 KiB and when
  // the announced total is reached.
  std::function<void(std::uint64_t, std::uint64_t)> on_progress;
};

// Fetches url into the destination with its extension replaced by "part",
// checking its SHA-256 as it arrives, and renames it into place only when
// the body is complete and matches. Throws CommandError with the page's
// message on any failure; a cancelled or mismatching part file is deleted.
void download_verified(const Download& download);

// The part file a download of this destination writes into.
std::filesystem::path part_path(const std::filesystem::path& destination);

}  // namespace tovira
