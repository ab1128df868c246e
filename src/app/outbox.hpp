#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/host/events.hpp"
#include "core/json/json.hpp"

namespace tovira::app {

// Everything that worker threads hand to the page goes through here: events
// and the answers of calls, in the order they were posted. Posting may happen
// on any thread; the first post after a drain asks for one drain on the
// window thread (schedule), which hands the events over in batches, one
// batch per run of consecutive events, and runs each answer in its place.
class Outbox : public EventSink {
 public:
  using Action = std::function<void()>;
  using DeliverEvents = std::function<void(const json& batch)>;

  explicit Outbox(std::function<void()> schedule) : schedule_(std::move(schedule)) {}

  // Queues [event, payload] for the next batch.
  void emit(const std::string& event, const json& payload) override;
  // Queues work for the window thread, after everything posted before it.
  void post(Action action);

  // On the window thread: empties the queue. batch is a JSON array of
  // [event, payload] pairs.
  void drain(const DeliverEvents& deliver);

 private:
  struct Item {
    json event;  // [event, payload], or null for an action
    Action action;
  };
  void push(Item item);

  std::function<void()> schedule_;
  std::mutex mutex_;
  std::vector<Item> items_;
  bool scheduled_ = false;
};

}  // namespace tovira::app
