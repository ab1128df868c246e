#include "core/files/new_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/beneath.hpp"

namespace tovira {
namespace {

std::string joined(const std::vector<std::string>& names, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) path += '/';
    path += names[i];
  }
  return path;
}

UniqueFd open_folder(const WorkingFolder& folder, const std::vector<std::string>& names,
                     std::size_t count) {
  return open_inside(folder, joined(names, count), O_PATH | O_DIRECTORY);
}

// The deepest existing folder among the first `depth` names, and how many
// names lead to it. Whether a prefix exists only changes once along the
// path, so a binary search needs a logarithmic number of lookups.
UniqueFd deepest_existing(const WorkingFolder& folder, const std::vector<std::string>& names,
                          std::size_t depth, std::size_t& found) {
  UniqueFd best = open_folder(folder, names, depth);
  if (best || errno != ENOENT) {
    if (!best) fail_with_os_error(errno);
    found = depth;
    return best;
  }
  std::size_t low = 0;       // a prefix known to exist
  std::size_t high = depth;  // a prefix known to be missing
  best = open_folder(folder, names, 0);
  if (!best) fail_with_os_error(errno);
  while (high - low > 1) {
    std::size_t middle = low + (high - low) / 2;
    UniqueFd probe = open_folder(folder, names, middle);
    if (!probe && errno != ENOENT) fail_with_os_error(errno);
    if (probe) {
      low = middle;
      best = std::move(probe);
    } else {
      high = middle;
    }
  }
  found = low;
  return best;
}

// An absolute path with a relative one below it.
std::string below_path(const std::string& above, const std::string& rest) {
  if (rest.empty()) return above;
  return above == "/" ? "/" + rest : above + "/" + rest;
}

// Makes `name` in `parent` (really at `parent_real`) unless it is there, and
// opens it as a folder below `parent` only. Only the names below the parent
// are judged, so making a deep path costs time in proportion to its depth.
UniqueFd make_folder(const UniqueFd& parent, std::string& parent_real, const std::string& name) {
  if (::mkdirat(parent.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
    fail_with_os_error(errno);
  }
  UniqueFd made(platform::open_beneath(parent.get(), name, O_PATH | O_DIRECTORY));
  if (!made && errno == EXDEV) fail_leaves();
  if (!made) fail_with_os_error(errno);
  parent_real = below_path(parent_real, located_below(parent_real, made.get()));
  return made;
}

}  // namespace

UniqueFd create_new_file(const WorkingFolder& folder, const Target& target, int flags) {
  std::size_t depth = target.names.empty() ? 0 : target.names.size() - 1;
  std::size_t existing = 0;
  UniqueFd parent = deepest_existing(folder, target.names, depth, existing);
  std::string parent_real = below_path(folder.real(), located_inside(folder, parent.get()));
  for (std::size_t i = existing; i < depth; ++i) {
    parent = make_folder(parent, parent_real, target.names[i]);
  }
  UniqueFd file(platform::open_beneath(parent.get(), target.name, flags | O_CREAT | O_EXCL, 0666));
  if (!file && errno == EEXIST) {
    // Missing when looked up but there now: a link to nothing.
    struct stat info {};
    if (::fstatat(parent.get(), target.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode)) {
      fail_leaves();
    }
  }
  if (!file) fail_with_os_error(errno);
  located_below(parent_real, file.get());
  return file;
}

}  // namespace tovira
