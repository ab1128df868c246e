#pragma once
#include <chrono>
#include <filesystem>
#include <string>

#include "core/files/file_io.hpp"
#include "core/host/environment.hpp"

namespace tovira {

// The folder "copias" of the data directory, where overwritten files are
// kept before a write and withdrawn files after an undo.
std::filesystem::path copies_folder(const Environment& env);

// The copies folder, created with its parents if needed, held open.
// Throws CommandError with the system's description.
UniqueFd open_copies_folder(const std::filesystem::path& copies);

// Copies the contents and permission bits of the open file `source` into
// `copies` as "<ms>-<name>" and dates the copy now, so that its age counts
// from the backup. Returns the copy's name. Throws CommandError with the
// system's description.
std::string make_backup(int source, const std::string& name, const std::filesystem::path& copies);

// A backup's contents and permission bits.
struct Backup {
  std::string bytes;
  mode_t mode = 0;
};

// Reads the backup `name` from `copies`. Names the safe join of the data
// directory refuses, and any that lead out of `copies` through a link, fail
// with "Ruta no permitida"; other failures with the system's description.
Backup read_backup(const std::filesystem::path& copies, const std::string& name);

// Deletes the files of `copies` last modified more than 30 days before
// `now`; folders, files dated in the future and anything that cannot be
// read or deleted stay. Never fails.
void prune_backups(const std::filesystem::path& copies, std::chrono::system_clock::time_point now);

}  // namespace tovira
