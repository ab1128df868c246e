// A path a model could write for the file tools, judged on its text before
// anything is opened.
#include <climits>
#include <string>

#include "core/files/protected_names.hpp"
#include "core/files/relative_path.hpp"
#include "core/text/utf8.hpp"
#include "fuzz_support.hpp"

namespace {

using tovira::RelativePath;
using tovira::fuzz::check;

std::string joined(const RelativePath& path) {
  std::string text;
  for (const std::string& name : path.names) {
    if (!text.empty()) text += '/';
    text += name;
  }
  return text;
}

// Every name an accepted path keeps is one plain, unprotected name.
void check_names(const RelativePath& path) {
  for (const std::string& name : path.names) {
    check(!name.empty() && name != "." && name != "..", "empty, \".\" or \"..\" name kept");
    check(name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos,
          "separator or NUL inside a name");
    check(!tovira::is_protected_name(name), "protected name kept");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The page hands paths over as JSON strings, so they are always UTF-8.
  std::string rel = tovira::replace_invalid_utf8(tovira::fuzz::as_text(data, size));
  RelativePath path = tovira::normalise_relative_path(rel);
  if (path.verdict != RelativePath::Verdict::kInside) {
    check(path.names.empty(), "refused path keeps names");
    return 0;
  }
  check_names(path);
  // Written back out plainly (with "." at both ends, which trimming cannot
  // touch), the names must read the same again.
  std::string again = "./" + joined(path) + "/.";
  if (again.size() >= PATH_MAX) return 0;
  RelativePath reread = tovira::normalise_relative_path(again);
  check(reread.verdict == RelativePath::Verdict::kInside && reread.names == path.names,
        "the names do not read back the same");
  return 0;
}
