#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace tovira {

// True for the characters of Unicode's White_Space property.
bool is_unicode_space(char32_t c);

// The text without the Unicode white space (the White_Space property: tabs,
// line breaks, U+0085, no-break and ideographic spaces, ...) at either end.
// The input must be valid UTF-8; the result points into it.
std::string_view trim_unicode_space(std::string_view text);

// The text with A-Z lowered and every other byte kept, whatever the
// process's locale (GTK sets one).
std::string ascii_lower(std::string_view text);

// How many UTF-16 code units the valid UTF-8 text needs.
size_t utf16_length(std::string_view text);

// The first `count` characters (code points) of valid UTF-8 text.
std::string_view first_characters(std::string_view text, size_t count);

}  // namespace tovira
