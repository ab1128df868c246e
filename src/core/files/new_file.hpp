#pragma once
#include "core/files/file_io.hpp"
#include "core/files/working_folder.hpp"

namespace tovira {

// Creates the file `target` names, which did not exist a moment before,
// with its missing parent folders, and opens it with `flags` (O_RDWR or
// O_WRONLY and the like). Each new folder is made in the one above it and
// opened again before going down, so a folder swapped for a link meanwhile
// leads nowhere outside. A name that is a link to nothing is not created
// through: that fails with the leaving message, as do links leading out;
// protected places fail with their message, anything else with the
// system's description.
UniqueFd create_new_file(const WorkingFolder& folder, const Target& target, int flags);

}  // namespace tovira
