/*
 * Cancels a call's cancellable unless the object is destroyed within the limit. The destructor
 * sets finished_ under the lock, wakes the watchdog and joins it before releasing the cancellable
 * it uses.
 */
#include "core/cloud/secret_call_deadline.hpp"

namespace tovira {

SecretCallDeadline::SecretCallDeadline(std::chrono::milliseconds limit)
    : cancellable_(g_cancellable_new()), watchdog_([this, limit] {
        std::unique_lock lock(mutex_);
        if (!finished_changed_.wait_for(lock, limit, [this] { return finished_; })) {
          g_cancellable_cancel(cancellable_);
        }
      }) {}

SecretCallDeadline::~SecretCallDeadline() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  finished_changed_.notify_all();
  watchdog_.join();
  g_object_unref(cancellable_);
}

}  // namespace tovira
