#pragma once
#include <string_view>

namespace tovira {

// What check_pass_through found.
struct PassThrough {
  // True: the text can be relayed exactly as it came.
  bool accepted = false;
  // When the value is an object with a member "error" (the last one, as
  // every JSON reader keeps it): that member's value as JSON text, a view
  // into the checked text. Empty: none.
  std::string_view error;
};

// One pass over a record from outside, building nothing, that accepts it
// when it is one JSON value without any white space outside strings (so no
// carriage return that a line reader could take for a line end), with valid
// UTF-8 and valid escapes in every string, nesting at most kMaxJsonDepth
// deep, and numbers every JSON reader reads as the same finite value. Such
// text means to any reader what the general parser makes of it, so it can be
// relayed as is, member order included. Anything else is refused: the
// general parser decides about it.
PassThrough check_pass_through(std::string_view text);

}  // namespace tovira
