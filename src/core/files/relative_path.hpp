#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tovira {

// A path the model gave, judged on its text alone.
struct RelativePath {
  enum class Verdict { kInside, kLeaves, kProtected };
  Verdict verdict = Verdict::kInside;
  // The plain names in order, when inside ("" and "." dropped); empty for
  // the working folder itself.
  std::vector<std::string> names;
};

// Trims white space at both ends, drops leading "/" and "\", and splits at
// either separator. The first name that is "..", holds a NUL or is a drive
// prefix such as "C:" makes the path leave the folder; the first protected
// name makes it protected, whichever comes first. A text longer than any
// path the system accepts (PATH_MAX bytes) leaves too. Takes time linear in
// the text's length.
RelativePath normalise_relative_path(std::string_view rel);

}  // namespace tovira
