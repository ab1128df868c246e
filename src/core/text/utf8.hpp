#pragma once
#include <string>
#include <string_view>

namespace tovira {

// Text received from a server is only trusted as UTF-8 after this: every
// ill-formed sequence (stray continuation bytes, overlong forms, surrogates,
// code points above U+10FFFF, truncated sequences) becomes U+FFFD, one
// replacement per maximal ill-formed part. Valid input comes back unchanged.
std::string replace_invalid_utf8(std::string_view bytes);

// True when replace_invalid_utf8 would change nothing.
bool is_valid_utf8(std::string_view bytes);

// Length of the well-formed sequence starting at bytes[0] (1 to 4), or 0
// when none starts there (or bytes is empty).
size_t utf8_sequence_length(std::string_view bytes);

}  // namespace tovira
