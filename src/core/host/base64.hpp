#pragma once
#include <string>
#include <string_view>

namespace tovira {

// Standard base64 (alphabet A-Z a-z 0-9 + /, "=" padding to a multiple of
// four). Throws CommandError with an English description of the first fault,
// e.g. "Invalid symbol 33, offset 4.".
std::string decode_base64(std::string_view text);

}  // namespace tovira
