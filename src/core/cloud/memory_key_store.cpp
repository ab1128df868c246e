/*
 * Keeps keys in a mutex-guarded map from provider id to key, so they last only as long as the
 * store object.
 */
#include <map>
#include <mutex>

#include "core/cloud/key_store.hpp"

namespace tovira {
namespace {

// Relay tasks read keys while inline commands write them, hence the lock.
class MemoryKeyStore : public KeyStore {
 public:
  void write(const std::string& provider, const SecureString& key) override {
    std::lock_guard lock(mutex_);
    keys_.insert_or_assign(provider, key);
  }
  std::optional<SecureString> read(const std::string& provider) override {
    std::lock_guard lock(mutex_);
    auto it = keys_.find(provider);
    if (it == keys_.end()) return std::nullopt;
    // Copied while the lock is still held, so a later write or erase cannot change the key the
    // caller received.
    return it->second;
  }
  void erase(const std::string& provider) override {
    std::lock_guard lock(mutex_);
    keys_.erase(provider);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, SecureString> keys_;
};

}  // namespace

std::shared_ptr<KeyStore> make_memory_keystore() {
  return std::make_shared<MemoryKeyStore>();
}

}  // namespace tovira
