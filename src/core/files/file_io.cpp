/*
 * Thin helpers over descriptors that turn system errors into CommandError. The two that read leave
 * errno set and return an empty result instead, so their callers can choose the response. A
 * typical write goes through create_or_truncate_at, write_all and close_checked, in that order.
 */
#include "core/files/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "core/host/command_error.hpp"
#include "platform/os_error.hpp"

namespace tovira {
namespace {

// O_NOFOLLOW makes the open fail on a link in the last name, and O_NONBLOCK makes it fail on a
// pipe without a reader instead of waiting.
constexpr int kWriteFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

}  // namespace

void fail_with_os_error(int code) {
  throw CommandError(os_error_text(code));
}

UniqueFd open_for_reading(int dir_fd, const char* name) {
  return UniqueFd(::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

// The reported size is only a hint. For 10 bytes the buffer holds 11: one read fills 10, the next
// returns 0 and ends the loop. If the file has grown, the full buffer doubles to 22 and reading
// goes on.
std::optional<std::string> read_to_end(int fd) {
  struct stat info {};
  std::size_t expected =
      ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  // Read straight into the result; one byte of room beyond the expected
  // size shows the end without another round.
  std::string out(expected + 1, '\0');
  std::size_t filled = 0;
  while (true) {
    if (filled == out.size()) out.resize(out.size() * 2);
    ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(n);
  }
  out.resize(filled);
  return out;
}

void write_all(int fd, std::string_view bytes) {
  if (int code = platform::write_fully(fd, bytes)) fail_with_os_error(code);
}

void close_checked(UniqueFd& fd) {
  if (int code = fd.close_now()) fail_with_os_error(code);
}

// The mode applies only to a newly created file; an existing one keeps its permission bits.
UniqueFd create_or_truncate_at(int dir_fd, const std::string& name, mode_t mode) {
  UniqueFd fd(::openat(dir_fd, name.c_str(), kWriteFlags, mode));
  if (!fd) fail_with_os_error(errno);
  return fd;
}

void replace_contents(int fd, std::string_view bytes) {
  // Truncating does not move the offset, so without the seek a write after reading would leave a
  // gap of zeros at the front.
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) fail_with_os_error(errno);
  write_all(fd, bytes);
}

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace tovira
