#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.hpp"

namespace tovira {

using platform::UniqueFd;

// Throws CommandError with the system's description of errno value `code`.
[[noreturn]] void fail_with_os_error(int code);

// Opens for reading without following a link in the last name and without
// blocking on a pipe or device.
UniqueFd open_for_reading(int dir_fd, const char* name);

// Everything left to read from fd, or nullopt (errno set) on a read error.
std::optional<std::string> read_to_end(int fd);

// Creates or truncates `name` in the folder `dir_fd` (never through a link)
// for writing. Throws CommandError with the system's description.
UniqueFd create_or_truncate_at(int dir_fd, const std::string& name, mode_t mode = 0666);

// Writes all of `bytes` at the descriptor's position. Throws CommandError
// with the system's description.
void write_all(int fd, std::string_view bytes);

// Makes `bytes` the whole content of the open regular file. Throws
// CommandError with the system's description.
void replace_contents(int fd, std::string_view bytes);

// Closes the descriptor, reporting what the close reports: a write may only
// fail there (full disk, network file systems). Throws CommandError.
void close_checked(UniqueFd& fd);

// Milliseconds since 1970-01-01 UTC.
std::int64_t now_ms();

}  // namespace tovira
