#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/host/events.hpp"

namespace tovira::test {

// Keeps every stream payload it is given, and lets a test wait for them.
class RecordingSink : public EventSink {
 public:
  void emit(const std::string& event, const json& payload) override {
    {
      std::lock_guard lock(mutex_);
      if (event == "stream") payloads_.push_back(payload);
    }
    changed_.notify_all();
  }

  std::vector<json> payloads() const {
    std::lock_guard lock(mutex_);
    return payloads_;
  }

  // The `data` of every progress payload of one id.
  std::vector<json> data_of(const std::string& id) const {
    std::vector<json> out;
    for (const json& p : payloads()) {
      if (p["id"] == id && p["done"] == false) out.push_back(p["data"]);
    }
    return out;
  }

  // Waits until `count` payloads of this id have arrived; false on timeout.
  bool wait_count(const std::string& id, size_t count,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      size_t seen = 0;
      for (const json& p : payloads_) seen += p["id"] == id ? 1 : 0;
      return seen >= count;
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<json> payloads_;
};

}  // namespace tovira::test
