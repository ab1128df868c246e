#pragma once
#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tovira {

// A Secret Service call can wait forever (a locked keyring waiting for a
// prompt nobody answers, a service that never replies). Each call gets a
// cancellable that a watchdog cancels once the limit has passed.
class SecretCallDeadline {
 public:
  explicit SecretCallDeadline(std::chrono::milliseconds limit = std::chrono::seconds(10));
  ~SecretCallDeadline();
  SecretCallDeadline(const SecretCallDeadline&) = delete;
  SecretCallDeadline& operator=(const SecretCallDeadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable finished_changed_;
  bool finished_ = false;
  std::thread watchdog_;  // last: starts once everything above exists
};

}  // namespace tovira
