#pragma once
#include <string>
#include <string_view>

namespace tovira {

// What stands in for a provider key in any provider text that repeats it.
inline constexpr std::string_view kKeyMask = "••••";

// `text` with every occurrence of `key` replaced by kKeyMask. Providers
// often quote the key they were sent in their errors; such text must never
// carry it on to the page. An empty key leaves the text as it is.
std::string mask_key(std::string_view text, std::string_view key);

}  // namespace tovira
