#pragma once
#include <string>
#include <string_view>

namespace tovira {

// Full Unicode lower-casing of UTF-8 text (root locale, so "İ" becomes "i"
// followed by a combining dot and a word-final "Σ" becomes "ς"). Line feeds
// are never added or removed, so lines keep their numbers. Ill-formed bytes
// become U+FFFD just as replace_invalid_utf8 would make them.
std::string lower_case(std::string_view text);

}  // namespace tovira
