#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "platform/beneath.hpp"

namespace tovira::platform {
namespace {

constexpr int kMaxLinks = 40;  // what the kernel follows before ELOOP

// A name still to look up, the next one at the back. Names read from a link
// are marked: past a missing one of those, the link's destination is unknown.
struct Pending {
  std::string name;
  bool from_link;
};

void push_names(std::vector<Pending>& pending, const std::string& path, bool from_link) {
  std::vector<std::string> names;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t slash = path.find('/', begin);
    if (slash == std::string::npos) slash = path.size();
    if (slash > begin) names.push_back(path.substr(begin, slash - begin));
    begin = slash + 1;
  }
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    pending.push_back({std::move(*it), from_link});
  }
}

// The folders walked into below the starting one, each held open so that
// renaming or swapping them meanwhile changes nothing; ".." pops one.
class FolderChain {
 public:
  explicit FolderChain(int base) : base_(base) {}
  ~FolderChain() {
    for (int fd : opened_) ::close(fd);
  }
  FolderChain(const FolderChain&) = delete;
  FolderChain& operator=(const FolderChain&) = delete;

  int top() const { return opened_.empty() ? base_ : opened_.back(); }
  void enter(int fd) { opened_.push_back(fd); }
  // False at the starting folder, which has no parent here.
  bool leave() {
    if (opened_.empty()) return false;
    ::close(opened_.back());
    opened_.pop_back();
    return true;
  }

 private:
  int base_;
  std::vector<int> opened_;
};

int fail(int code) {
  errno = code;
  return -1;
}

bool read_link(int dir_fd, const std::string& name, std::string& target) {
  target.assign(PATH_MAX, '\0');
  ssize_t n = ::readlinkat(dir_fd, name.c_str(), target.data(), target.size());
  if (n < 0) return false;
  if (static_cast<std::size_t>(n) == target.size()) {
    errno = ENAMETOOLONG;
    return false;
  }
  target.resize(static_cast<std::size_t>(n));
  return true;
}

}  // namespace

int open_beneath_portable(int dir_fd, const std::string& path, int flags, mode_t mode) {
  if (!path.empty() && path.front() == '/') return fail(EXDEV);
  std::vector<Pending> pending;
  push_names(pending, path, false);
  FolderChain chain(dir_fd);
  int links = 0;
  while (!pending.empty()) {
    Pending next = std::move(pending.back());
    pending.pop_back();
    if (next.name == ".") continue;
    if (next.name == "..") {
      if (!chain.leave()) return fail(EXDEV);
      continue;
    }
    bool last = pending.empty();
    struct stat info {};
    if (::fstatat(chain.top(), next.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return -1;
      if (!last) return fail(next.from_link ? EXDEV : ENOENT);
      if ((flags & O_CREAT) == 0) return -1;
      return ::openat(chain.top(), next.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    }
    bool follow = !(
        last && ((flags & O_NOFOLLOW) != 0 || (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)));
    if (S_ISLNK(info.st_mode) && follow) {
      std::string target;
      if (++links > kMaxLinks) return fail(ELOOP);
      if (!read_link(chain.top(), next.name, target)) return -1;
      if (target.empty()) return fail(ENOENT);
      if (target.front() == '/') return fail(EXDEV);
      push_names(pending, target, true);
      continue;
    }
    // The last name is opened as asked; a link put there since the look
    // above is then refused by O_NOFOLLOW, not followed.
    if (last) return ::openat(chain.top(), next.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (!S_ISDIR(info.st_mode)) return fail(ENOTDIR);
    int fd =
        ::openat(chain.top(), next.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    chain.enter(fd);
  }
  return ::openat(chain.top(), ".", flags | O_CLOEXEC, mode);
}

}  // namespace tovira::platform
