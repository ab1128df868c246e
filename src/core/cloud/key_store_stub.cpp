// Placeholder key stores until the vault lands; replaced by the real ones.
#include <map>

#include "core/cloud/key_store.hpp"
#include "core/host/command_error.hpp"

namespace tovira {
namespace {
class UnavailableStore : public KeyStore {
 public:
  void write(const std::string&, const std::string&) override { fail(); }
  std::optional<std::string> read(const std::string&) override { fail(); }
  void erase(const std::string&) override { fail(); }

 private:
  [[noreturn]] static void fail() {
    throw CommandError("Couldn't access platform secure storage: no disponible");
  }
};
}  // namespace

std::shared_ptr<KeyStore> make_memory_keystore() {
  return std::make_shared<UnavailableStore>();
}
std::shared_ptr<KeyStore> make_system_keystore() {
  return std::make_shared<UnavailableStore>();
}

}  // namespace tovira
