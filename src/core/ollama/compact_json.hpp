#pragma once
#include <cstddef>
#include <string_view>

namespace tovira {

// What check_compact_json found.
struct CompactCheck {
  // True: the text can be sent on exactly as it came.
  bool accepted = false;
  // When the value is an object whose member "error" (its last one, as the
  // parser keeps it) is a string: where that JSON string literal lies inside
  // the text (size 0: none).
  size_t error_offset = 0;
  size_t error_size = 0;
};

// One pass over a record, building nothing, that accepts it when it is one
// JSON value without any white space outside strings, with valid UTF-8 and
// valid escapes in every string, nesting at most 64 deep, keys without
// escapes, and numbers short enough to be read the same by every JSON reader
// (no overflow to infinity). Such text means to any JSON reader what the
// general parser makes of it, so it can be relayed as is; member order is
// kept as sent. Anything else is refused and left to the rebuild.
CompactCheck check_compact_json(std::string_view text);

}  // namespace tovira
