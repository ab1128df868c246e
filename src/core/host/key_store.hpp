#pragma once
#include <optional>
#include <string>

#include "core/host/secure_string.hpp"

namespace tovira {

// Where provider keys live: one entry per provider id. A key never leaves
// this interface except to be attached to a request; implementations never
// log it, never put it in an error text and zero every buffer that held it.
class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // Stores (or replaces) the key of a provider. Throws CommandError with the
  // store's text ("Couldn't access platform secure storage: ...", ...).
  virtual void write(const std::string& provider, const SecureString& key) = 0;
  // The stored key, or nullopt when there is none or it cannot be read as
  // text. Throws CommandError when the store itself fails.
  virtual std::optional<SecureString> read(const std::string& provider) = 0;
  // Removes the key; a missing key is not an error. Throws CommandError.
  virtual void erase(const std::string& provider) = 0;
};

}  // namespace tovira
