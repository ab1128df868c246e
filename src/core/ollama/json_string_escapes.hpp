#pragma once
#include <cstddef>
#include <string_view>

namespace tovira {

// The code point of the escape after a backslash at content[at - 1] (a JSON
// string's text as sent); moves `at` past it. -1 for an escape the grammar
// does not allow, a lone surrogate among them.
long decode_json_escape(std::string_view content, size_t& at);

// Writes a code point as it appears inside a compact JSON string (the
// two-letter escapes and \u00xx for control characters, UTF-8 for anything
// else) and returns the end of what it wrote: at most six bytes.
char* put_json_code_point(char* w, unsigned long cp);

}  // namespace tovira
