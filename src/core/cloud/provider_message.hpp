#pragma once
#include <string>
#include <string_view>

namespace tovira {

// The status text of a failed provider reply: "HTTP " + status + ": " + the
// provider's message, which is the body's `error.message`, else its text
// `error`, else the first 300 characters of the body. The body is the raw
// bytes; invalid UTF-8 is replaced first. Every occurrence of `key` in the
// message is masked.
std::string provider_status_text(long status, std::string_view body, std::string_view key);

}  // namespace tovira
