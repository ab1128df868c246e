#include "core/cloud/key_vault.hpp"

#include "core/host/command_error.hpp"
#include "core/text/unicode_text.hpp"

namespace tovira {
namespace {

// The platform store's limits: the secret as UTF-16 bytes, the user name in
// characters.
constexpr size_t kMaxSecretBytes = 2560;
constexpr size_t kMaxUserCharacters = 513;

CommandError limit_error(const std::string& attribute, size_t limit) {
  return CommandError("Attribute '" + attribute + "' is longer than platform limit of " +
                      std::to_string(limit) + " chars");
}

// The entry's name is made of the provider id; an id the store cannot hold
// fails before the store is touched.
void check_provider(const std::string& provider) {
  if (utf16_length(provider) > kMaxUserCharacters) throw limit_error("user", kMaxUserCharacters);
}

}  // namespace

void vault_store(KeyStore& store, const std::string& provider, std::string_view key) {
  SecureString trimmed(trim_unicode_space(key));
  if (trimmed.empty()) throw CommandError("La llave está vacía");
  check_provider(provider);
  if (utf16_length(trimmed.view()) * 2 > kMaxSecretBytes) {
    throw limit_error("password encoded as UTF-16", kMaxSecretBytes);
  }
  store.write(provider, trimmed);
}

std::vector<std::string> vault_has(KeyStore& store, const std::vector<std::string>& providers) {
  std::vector<std::string> found;
  for (const auto& provider : providers) {
    try {
      vault_lookup(store, provider);  // the key read is wiped at once
      found.push_back(provider);
    } catch (const CommandError&) {
      // unreadable counts as absent
    }
  }
  return found;
}

void vault_erase(KeyStore& store, const std::string& provider) {
  check_provider(provider);
  store.erase(provider);
}

SecureString vault_lookup(KeyStore& store, const std::string& provider) {
  check_provider(provider);
  std::optional<SecureString> key;
  try {
    key = store.read(provider);
  } catch (const CommandError&) {
    key.reset();
  }
  if (!key) throw CommandError("Falta la llave de este proveedor");
  return std::move(*key);
}

}  // namespace tovira
