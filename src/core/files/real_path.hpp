#pragma once
#include <filesystem>
#include <system_error>

namespace tovira {

// Where an absolute path really leads: every symbolic link along it is
// followed (dangling ones too, to wherever they point), and "." and ".."
// are applied to the result. Unlike canonical(), a missing tail is allowed:
// from the first name that does not exist on, the rest is appended as
// written. So the answer says where a new file would end up as well as
// where an existing one is. Fails with ec on any other error (a file used
// as a folder, no permission, a loop of links).
std::filesystem::path resolve_real_path(const std::filesystem::path& absolute, std::error_code& ec);

}  // namespace tovira
