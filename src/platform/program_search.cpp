/*
 * Looks a program up by walking a PATH-style list from left to right and returning the first
 * match.
 */
#include "platform/program_search.hpp"

#include <unistd.h>

namespace tovira::platform {

std::optional<std::filesystem::path> find_program(const std::string& name,
                                                  const std::string& path_list) {
  size_t start = 0;
  // For "/a:/b" (size 5) the folders are "/a" and "/b"; start goes 0, 3, 6 and the loop ends.
  while (start <= path_list.size()) {
    size_t end = path_list.find(':', start);
    if (end == std::string::npos) end = path_list.size();
    std::string folder = path_list.substr(start, end - start);
    if (!folder.empty()) {
      std::filesystem::path candidate = std::filesystem::path(folder) / name;
      std::error_code ec;
      // Folders can pass the X_OK check too, hence the regular-file test; the error code keeps
      // unreadable entries from throwing.
      if (std::filesystem::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace tovira::platform
