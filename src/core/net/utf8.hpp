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

}  // namespace tovira
