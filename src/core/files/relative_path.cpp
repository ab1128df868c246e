/*
 * Splits a path into plain names by its text alone, without touching the disk. Each name is judged
 * as it is cut out, and the first bad one ends the work with its verdict, so ".git/.." is
 * protected while "../.git" leaves.
 */
#include "core/files/relative_path.hpp"

#include <climits>

#include "core/files/protected_names.hpp"
#include "core/text/unicode_text.hpp"

namespace tovira {
namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

bool is_drive_prefix(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

}  // namespace

RelativePath normalise_relative_path(std::string_view rel) {
  using Verdict = RelativePath::Verdict;
  RelativePath result;
  std::string_view text = trim_unicode_space(rel);
  // PATH_MAX counts the terminating NUL, so a text of exactly that many bytes is already too long.
  if (text.size() >= PATH_MAX) {
    result.verdict = Verdict::kLeaves;
    return result;
  }
  std::size_t begin = 0;
  // begin may equal the size after a final separator, which yields one last empty part; without
  // one it ends at size + 1.
  while (begin <= text.size()) {
    std::size_t end = begin;
    while (end < text.size() && !is_separator(text[end])) ++end;
    std::string_view part = text.substr(begin, end - begin);
    begin = end + 1;
    if (part.empty() || part == ".") continue;
    // A NUL would cut the name short at the system call, past every check.
    if (part == ".." || part.find('\0') != std::string_view::npos ||
        (result.names.empty() && is_drive_prefix(part))) {
      result.verdict = Verdict::kLeaves;
    } else if (is_protected_name(part)) {
      result.verdict = Verdict::kProtected;
    }
    if (result.verdict != Verdict::kInside) {
      // A refused path carries no names, not even the good ones before the bad one.
      result.names.clear();
      return result;
    }
    result.names.emplace_back(part);
  }
  return result;
}

}  // namespace tovira
