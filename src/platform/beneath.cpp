#include "platform/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

namespace tovira::platform {
namespace {

// The kernel gives up a ".." it cannot prove safe while folders are being
// renamed, and asks to be called again.
constexpr int kRaceRetries = 16;

std::atomic<bool> kernel_lacks_openat2{false};

int openat2_beneath(int dir_fd, const char* path, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<unsigned>(flags | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd = -1;
  for (int attempt = 0; attempt < kRaceRetries; ++attempt) {
    fd = ::syscall(SYS_openat2, dir_fd, path, &how, sizeof how);
    if (fd >= 0 || (errno != EAGAIN && errno != EINTR)) break;
  }
  return static_cast<int>(fd);
}

// The kernel stops at the first missing name. When that name came from a
// link and more follows it, the link leads nowhere that can be checked:
// the user-space walk tells the two apart and answers EXDEV for it.
int explain_missing(int dir_fd, const std::string& path) {
  int fd = open_beneath_portable(dir_fd, path, O_PATH);
  if (fd >= 0) {
    ::close(fd);  // it appeared meanwhile; the kernel's answer stands
    errno = ENOENT;
    return -1;
  }
  if (errno != EXDEV) errno = ENOENT;
  return -1;
}

}  // namespace

int open_beneath(int dir_fd, const std::string& path, int flags, mode_t mode) {
  const char* name = path.empty() ? "." : path.c_str();
  if (!kernel_lacks_openat2.load(std::memory_order_relaxed)) {
    int fd = openat2_beneath(dir_fd, name, flags, mode);
    if (fd >= 0) return fd;
    if (errno == ENOENT) return explain_missing(dir_fd, path);
    if (errno != ENOSYS) return -1;
    kernel_lacks_openat2.store(true, std::memory_order_relaxed);
  }
  return open_beneath_portable(dir_fd, path, flags, mode);
}

std::optional<std::string> descriptor_path(int fd) {
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string buffer(PATH_MAX, '\0');
  ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (n < 0) return std::nullopt;
  if (static_cast<std::size_t>(n) == buffer.size()) {
    errno = ENAMETOOLONG;
    return std::nullopt;
  }
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

}  // namespace tovira::platform
