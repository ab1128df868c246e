#pragma once
#include <stdexcept>
#include <string>

#include "core/json/json.hpp"
#include "core/net/failure_kind.hpp"

namespace tovira {

// A handler fails by throwing this; the message reaches the page unchanged,
// with the kind of failure beside it when one is known.
class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& message) : std::runtime_error(message) {}
  CommandError(const std::string& message, FailureKind kind)
      : std::runtime_error(message), kind_(std::move(kind)) {}
  explicit CommandError(const Failure& failure) : CommandError(failure.text, failure.kind) {}

  const FailureKind& kind() const { return kind_; }

 private:
  FailureKind kind_;
};

// Adds the members that carry a known kind to an answer or a stream
// payload: "kind", and "status" for an HTTP status. Nothing for no kind, so
// answers without one read exactly as before.
inline void put_kind(json& target, const FailureKind& kind) {
  if (!kind.known()) return;
  target["kind"] = kind.id;
  if (kind.status != 0) target["status"] = kind.status;
}

}  // namespace tovira
