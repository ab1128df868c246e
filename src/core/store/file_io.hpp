#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovira {

// Small file helpers shared by the commands that touch local files. Every
// failure that reaches the page is a CommandError carrying the operating
// system's own description and code.

// The whole content of a regular file, or nothing when it cannot be read for
// any reason (missing, a folder, no permission).
std::optional<std::string> read_whole_file(const std::filesystem::path& file);

// Creates or truncates the file and writes the bytes to it.
void overwrite_file(const std::filesystem::path& file, std::string_view bytes);

// Creates the folder with every missing parent; an existing folder is fine.
void create_folders(const std::filesystem::path& folder);

// The sibling through which a document is replaced: the target with its
// extension replaced by "tmp" (sesiones/x.json -> sesiones/x.tmp).
std::filesystem::path temporary_sibling(const std::filesystem::path& target);

// Replaces the file so that after any crash it holds either its old content
// or the new one: the bytes go to the temporary sibling, which is flushed to
// disk before it is renamed over the target, and the folder is flushed after.
// On failure the target is untouched (a temporary file may stay behind).
void replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace tovira
