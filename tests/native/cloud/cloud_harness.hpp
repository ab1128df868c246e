#pragma once
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/cloud/key_store.hpp"
#include "core/host/command_table.hpp"

namespace tovira::test {

// Keeps every stream payload and lets a test wait for the ones it expects.
class RecordingSink : public EventSink {
 public:
  void emit(const std::string& event, const json& payload) override {
    std::lock_guard lock(mutex_);
    if (event == "stream") payloads_.push_back(payload);
    changed_.notify_all();
  }
  std::vector<json> stream(const std::string& id) const {
    std::lock_guard lock(mutex_);
    std::vector<json> out;
    for (const auto& p : payloads_)
      if (p["id"] == id) out.push_back(p);
    return out;
  }
  // Waits until the stream has sent `count` payloads (20 s safety net).
  void wait_for(const std::string& id, size_t count) {
    std::unique_lock lock(mutex_);
    auto enough = [&] {
      size_t n = 0;
      for (const auto& p : payloads_) n += p["id"] == id ? 1 : 0;
      return n >= count;
    };
    if (!changed_.wait_for(lock, std::chrono::seconds(20), enough))
      throw std::runtime_error("stream " + id + " sent too few events");
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<json> payloads_;
};

// The cloud commands in this process, over a memory key store, with routes
// that send provider addresses to loopback fakes.
struct CloudHarness {
  Environment env;
  CancelRegistry cancels;
  RecordingSink events;
  Context context{cancels, events, env};
  Registry registry;
  int streams_run = 0;

  CloudHarness() {
    env.keys = make_memory_keystore();
    register_cloud_commands(registry);
  }

  Outcome call(const std::string& name, const json& args) {
    std::promise<Outcome> answer;
    auto future = answer.get_future();
    registry.dispatch(name, args, context, [&answer](Outcome o) { answer.set_value(o); });
    return future.get();
  }

  // Runs cloud_stream to its end and returns the payloads of its id.
  std::vector<json> stream(const std::string& provider, const std::string& url,
                           const json& body = json{{"stream", true}}) {
    std::string id = "s" + std::to_string(++streams_run);
    Outcome outcome = call("cloud_stream",
                           json{{"id", id}, {"provider", provider}, {"url", url}, {"body", body}});
    if (!outcome.ok || !outcome.value.is_null())
      throw std::runtime_error("cloud_stream answered " + outcome.error);
    return events.stream(id);
  }
};

}  // namespace tovira::test
