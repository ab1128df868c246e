#pragma once
#include <stdexcept>
#include <string>

namespace tovira {

// A handler fails by throwing this; the message reaches the page unchanged.
class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace tovira
