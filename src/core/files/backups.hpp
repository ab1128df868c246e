#pragma once
#include <chrono>
#include <filesystem>
#include <string>

#include "core/host/environment.hpp"

namespace tovira {

// The folder "copias" of the data directory, where overwritten files are
// kept before a write and withdrawn files after an undo.
std::filesystem::path copies_folder(const Environment& env);

// Copies `file` into `copies` (created if needed) as "<ms>-<name>" and
// dates the copy now, so that its age counts from the backup. Returns the
// copy's name. Throws CommandError with the system's description.
std::string make_backup(const std::filesystem::path& file, const std::string& name,
                        const std::filesystem::path& copies);

// Deletes the files of `copies` last modified more than 30 days before
// `now`; folders, files dated in the future and anything that cannot be
// read or deleted stay. Never fails.
void prune_backups(const std::filesystem::path& copies, std::chrono::system_clock::time_point now);

}  // namespace tovira
