#pragma once
#include <cstddef>
#include <functional>
#include <string_view>

namespace tovira {

// Called with the line number (from 1) and the line of the original text;
// returns false to stop.
using LineMatch = std::function<bool(std::size_t, std::string_view)>;

// Finds, in order, the lines of `text` whose lower-case form contains
// `needle`. `lowered` is lower_case(text), which has the same lines (their
// lengths may differ); the
// needle is searched in it in one pass instead of line by line. A match
// never spans a line ending.
void for_each_matching_line(std::string_view text, std::string_view lowered,
                            std::string_view needle, const LineMatch& on_match);

}  // namespace tovira
