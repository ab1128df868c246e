/*
 * Checks for cancelling on each step and passes progress on at a limited rate.
 */
#include "core/documents/progress.hpp"

#include "core/documents/messages.hpp"
#include "core/host/command_error.hpp"

namespace tovira::documents {

void Progress::check_cancel() const {
  if (cancel_ && cancel_->load()) throw CommandError(kCancelled);
}

void Progress::step(size_t completed, size_t total) {
  // Comes before both early returns, so cancelling works without a report function and between
  // reports.
  check_cancel();
  if (!report_) return;
  auto now = std::chrono::steady_clock::now();
  if (completed < total && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  report_(completed, total);
}

}  // namespace tovira::documents
