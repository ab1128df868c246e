#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovira {

// An open file descriptor, closed when the object goes.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  // Gives up ownership: the caller closes it.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Throws CommandError with the system's description of errno value `code`.
[[noreturn]] void fail_with_os_error(int code);

// Opens for reading without following a link in the last name and without
// blocking on a pipe or device.
UniqueFd open_for_reading(int dir_fd, const char* name);

// Everything left to read from fd, or nullopt (errno set) on a read error.
std::optional<std::string> read_to_end(int fd);

// Creates or truncates `file` (never through a link) and writes `content`.
// Throws CommandError with the system's description on failure.
void write_whole_file(const std::filesystem::path& file, std::string_view content);

// Copies the contents and permission bits of `from` over `to`, creating or
// replacing it; neither end is followed through a link. Throws CommandError
// with the system's description on failure.
void copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to);

// Milliseconds since 1970-01-01 UTC.
std::int64_t now_ms();

}  // namespace tovira
