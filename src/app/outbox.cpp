/*
 * Queues events and actions from several threads in one list and replays them in order, with
 * scheduled_ keeping at most one drain request open.
 */
#include "app/outbox.hpp"

namespace tovira::app {

void Outbox::emit(const std::string& event, const json& payload) {
  push(Item{json::array({event, payload}), nullptr});
}

void Outbox::post(Action action) {
  push(Item{nullptr, std::move(action)});
}

void Outbox::push(Item item) {
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    first = !scheduled_;
    scheduled_ = true;
  }
  // Called with the mutex released, so a schedule_ that drains at once does not deadlock.
  if (first) schedule_();
}

void Outbox::drain(const DeliverEvents& deliver) {
  std::vector<Item> items;
  {
    std::lock_guard lock(mutex_);
    // Swapped out so that deliveries and actions run unlocked and may post again; scheduled_ is
    // cleared under the same lock, so such a post asks for a new drain.
    items.swap(items_);
    scheduled_ = false;
  }
  json batch = json::array();
  auto flush = [&] {
    if (batch.empty()) return;
    deliver(batch);
    batch = json::array();
  };
  for (Item& item : items) {
    if (item.action) {
      // Events A and B, an action, then event C give batch [A, B], the action, then batch [C].
      flush();
      item.action();
    } else {
      batch.push_back(std::move(item.event));
    }
  }
  flush();
}

}  // namespace tovira::app
