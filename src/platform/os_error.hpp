#pragma once
#include <string>
#include <system_error>

namespace tovira {

// The operating system's description of a failure followed by its code, as
// the page shows it: "No such file or directory (os error 2)".
inline std::string os_error_text(int code) {
  return std::generic_category().message(code) + " (os error " + std::to_string(code) + ")";
}

inline std::string os_error_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

}  // namespace tovira
