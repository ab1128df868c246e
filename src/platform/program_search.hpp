#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace tovira::platform {

// The first executable regular file called exactly `name` in the folders of
// a PATH-style list (folders separated by ":"; empty entries are skipped).
std::optional<std::filesystem::path> find_program(const std::string& name,
                                                  const std::string& path_list);

}  // namespace tovira::platform
