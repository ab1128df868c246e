#pragma once
#include <memory>
#include <optional>
#include <string>

namespace tovira {

// Where provider keys live. A key never leaves this interface except to be
// attached to a request; implementations never log it.
class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // Stores (or replaces) the key of a provider. Throws CommandError.
  virtual void write(const std::string& provider, const std::string& key) = 0;
  // The stored key, or nullopt when there is none. Throws CommandError when
  // the store itself cannot be reached.
  virtual std::optional<std::string> read(const std::string& provider) = 0;
  // Removes the key; a missing key is not an error. Throws CommandError.
  virtual void erase(const std::string& provider) = 0;
};

std::shared_ptr<KeyStore> make_memory_keystore();
std::shared_ptr<KeyStore> make_system_keystore();

}  // namespace tovira
