/*
 * Links a running task to a later cancel request through one shared atomic flag per id.
 */
#include "core/host/cancel_registry.hpp"

namespace tovira {

CancelFlag CancelRegistry::register_id(const std::string& id) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  flags_[id] = flag;
  return flag;
}

void CancelRegistry::cancel(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = flags_.find(id);
  if (it != flags_.end()) it->second->store(true);
}

void CancelRegistry::remove(const std::string& id) {
  std::lock_guard lock(mutex_);
  // Drops only the map's reference; a task holding the flag can still read it.
  flags_.erase(id);
}

}  // namespace tovira
