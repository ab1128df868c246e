#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tovira {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Stream id -> cancel flag. The lock is held for one insert, look-up or
// removal only; streaming tasks read their own flag without it.
class CancelRegistry {
 public:
  // Stores a fresh flag under id, replacing any earlier one.
  CancelFlag register_id(const std::string& id);
  // Sets the flag stored under id, if any.
  void cancel(const std::string& id);
  // Removes whatever flag is stored under id right now.
  void remove(const std::string& id);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, CancelFlag> flags_;
};

}  // namespace tovira
