#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>

namespace tovira::documents {

// How a long extraction reports how far it got and learns it was stopped.
// step() throws CommandError("Cancelado") once the flag is set, and passes
// progress on at most ten times a second (the first and the last step
// always), so a long file keeps the page informed without flooding it.
class Progress {
 public:
  using Report = std::function<void(size_t completed, size_t total)>;
  Progress() = default;
  Progress(const std::atomic<bool>* cancel, Report report)
      : cancel_(cancel), report_(std::move(report)) {}

  void step(size_t completed, size_t total);
  void check_cancel() const;

 private:
  const std::atomic<bool>* cancel_ = nullptr;
  Report report_;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace tovira::documents
