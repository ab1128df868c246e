/*
 * Implements the owning descriptor, where -1 means nothing is held, and a write that continues
 * until all bytes are out.
 */
#include "platform/unique_fd.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace tovira::platform {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this check a self-move would close the descriptor and then lose it.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

int UniqueFd::close_now() {
  // release() empties the object first, so the destructor can't close the same number again after
  // it may have been reused.
  int result = ::close(release());
  return result == 0 ? 0 : errno;
}

int write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace tovira::platform
