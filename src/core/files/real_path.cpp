/*
 * Resolves a path one name at a time, with the names still to walk on a stack and the link-free
 * result so far in `resolved`. A link is not appended: its target's names go on the stack and are
 * walked like the rest. After the first missing name, nothing more is looked up on disk.
 */
#include "core/files/real_path.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace tovira {
namespace {

constexpr int kMaxLinks = 40;  // what the kernel allows before ELOOP

// Components still to walk, the next one at the back.
using Pending = std::vector<std::string>;

// Pushed in reverse so that the first name is popped first: "/a/b" becomes b, a with a at the
// back. The root is dropped, so the caller must reset `resolved` for an absolute path.
void push_components(Pending& pending, const std::filesystem::path& path) {
  std::vector<std::string> names;
  for (const auto& part : path.relative_path()) names.push_back(part.string());
  pending.insert(pending.end(), names.rbegin(), names.rend());
}

bool read_link(const std::filesystem::path& link, std::filesystem::path& target) {
  std::string buffer(256, '\0');
  while (true) {
    ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    // readlink cuts a long target silently, so a completely filled buffer may be incomplete: 256
    // bytes read into 256 means another try with 512.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      target = buffer;
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::filesystem::path resolve_real_path(const std::filesystem::path& absolute,
                                        std::error_code& ec) {
  ec.clear();
  Pending pending;
  push_components(pending, absolute);
  std::filesystem::path resolved = "/";
  bool missing = false;
  int links = 0;
  while (!pending.empty()) {
    std::string name = std::move(pending.back());
    pending.pop_back();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // `resolved` holds no links, so this is the real parent; the parent of "/" is "/" itself.
      resolved = resolved.parent_path();
      continue;
    }
    std::filesystem::path candidate = resolved / name;
    if (missing) {
      resolved = candidate;
      continue;
    }
    struct stat info {};
    if (::lstat(candidate.c_str(), &info) != 0) {
      if (errno != ENOENT) {
        ec.assign(errno, std::generic_category());
        return {};
      }
      missing = true;
      resolved = candidate;
      continue;
    }
    if (!S_ISLNK(info.st_mode)) {
      resolved = candidate;
      continue;
    }
    std::filesystem::path target;
    // Also ends loops such as a -> b -> a, which would otherwise refill the stack forever.
    if (++links > kMaxLinks) {
      ec.assign(ELOOP, std::generic_category());
      return {};
    }
    if (!read_link(candidate, target)) {
      ec.assign(errno, std::generic_category());
      return {};
    }
    // A relative target starts from the link's own folder, which `resolved` still is. With
    // "/w/l/f" and l -> "../x", the stack becomes f, x, ".." and the walk goes "/", "/x", "/x/f".
    if (target.is_absolute()) resolved = "/";
    push_components(pending, target);
  }
  return resolved;
}

}  // namespace tovira
