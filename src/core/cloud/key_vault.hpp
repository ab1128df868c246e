#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/host/key_store.hpp"

namespace tovira {

// The vault's contract on top of any KeyStore: the limits of the platform
// store and the page's messages are the same whatever keeps the keys.

// Trims the key (Unicode white space), checks it and stores it, replacing the
// provider's earlier key. Throws CommandError ("La llave está vacía", the
// limit texts, the store's texts); on failure the stored key stays as it was.
void vault_store(KeyStore& store, const std::string& provider, std::string_view key);

// The ids (in the order given, repeats kept) whose key can be read.
std::vector<std::string> vault_has(KeyStore& store, const std::vector<std::string>& providers);

// Removes the provider's key; a missing key is success. Throws CommandError.
void vault_erase(KeyStore& store, const std::string& provider);

// The provider's key, read afresh. Throws CommandError "Falta la llave de este
// proveedor" whenever it cannot be read, or the limit text for an id the store
// cannot name.
SecureString vault_lookup(KeyStore& store, const std::string& provider);

}  // namespace tovira
