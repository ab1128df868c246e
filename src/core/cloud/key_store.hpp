#pragma once
#include <memory>

#include "core/host/key_store.hpp"

namespace tovira {

// Keys in this process's memory only (the bridge tool's default, for tests).
std::shared_ptr<KeyStore> make_memory_keystore();
// Keys in the desktop's Secret Service (the system keyring).
std::shared_ptr<KeyStore> make_system_keystore();

}  // namespace tovira
