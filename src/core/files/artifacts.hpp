#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/host/environment.hpp"

namespace tovira {

// The folder "artefactos" of the data directory.
std::filesystem::path artifacts_folder(const Environment& env);

// A conversation's folder name: the title cleaned of characters no file
// system takes, at most 60 characters ("Sesión" when nothing is left), a
// space, and the first six ASCII letters or digits of the id in brackets.
std::string conversation_folder_name(const std::string& title, const std::string& id);

// Only plain names of ASCII letters, digits, ".", "_" and "-", never
// starting with ".", are written.
bool is_artifact_file_name(const std::string& name);

using ArtifactFiles = std::vector<std::pair<std::string, std::string>>;

// Writes each accepted (name, content) pair into `folder` (created with its
// parents), leaving alone files that already hold that content. Throws
// CommandError with the system's description; files written before stay.
void save_artifact_files(const std::filesystem::path& folder, const ArtifactFiles& files);

}  // namespace tovira
