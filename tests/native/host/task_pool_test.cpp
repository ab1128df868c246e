// Where task commands run: a burst of short ones shares a few threads, long
// ones (streams, downloads, dialogs) start at once whatever the short ones
// are doing, and a pool that goes away first finishes what it accepted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "core/host/command_table.hpp"
#include "core/host/task_pool.hpp"

namespace tovira {
namespace {

struct NullSink : EventSink {
  void emit(const std::string&, const json&) override {}
};

// Handlers check in, then wait until the test opens the gate. Waits end
// after a generous limit only so that a fault fails the test instead of
// hanging it.
class Gate {
 public:
  void enter() {
    std::unique_lock lock(mutex_);
    threads_.insert(std::this_thread::get_id());
    ++inside_;
    changed_.notify_all();
    changed_.wait_for(lock, kLimit, [this] { return open_; });
  }
  void answered() { bump(answered_); }
  bool wait_inside(int count) { return wait_for(inside_, count); }
  bool wait_answered(int count) { return wait_for(answered_, count); }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  size_t threads() {
    std::lock_guard lock(mutex_);
    return threads_.size();
  }

 private:
  static constexpr std::chrono::seconds kLimit{30};
  void bump(int& counter) {
    std::lock_guard lock(mutex_);
    ++counter;
    changed_.notify_all();
  }
  bool wait_for(const int& counter, int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kLimit, [&] { return counter >= count; });
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::thread::id> threads_;
  int inside_ = 0;
  int answered_ = 0;
  bool open_ = false;
};

struct Fixture {
  CancelRegistry cancels;
  NullSink sink;
  Environment env;
  Context context{cancels, sink, env};
  Registry registry = build_registry();  // declared last: it goes first
};

TEST(TaskPool, BurstOfShortTasksRunsOnTheFewWorkersAllAtOnce) {
  Fixture f;
  Gate gate;
  f.registry.add("held", RunMode::kTask, [&gate](const Args&, Context&) {
    gate.enter();
    return json(nullptr);
  });
  const int workers = static_cast<int>(short_task_workers());
  for (int i = 0; i < 60; ++i) {
    f.registry.dispatch("held", json::object(), f.context, [&gate](Outcome) { gate.answered(); });
  }
  // Every worker takes a call before any of them ends one.
  ASSERT_TRUE(gate.wait_inside(workers));
  gate.open();
  ASSERT_TRUE(gate.wait_answered(60));
  EXPECT_EQ(gate.threads(), static_cast<size_t>(workers));
}

TEST(TaskPool, LongCommandsStartWhileTheShortWorkersAreAllHeldAndHearTheirCancel) {
  Fixture f;
  Gate shorts;
  Gate longs;
  f.registry.add("held", RunMode::kTask, [&shorts](const Args&, Context&) {
    shorts.enter();
    return json(nullptr);
  });
  // Like a stream: registers its id, then reports whether it was cancelled.
  f.registry.add("watch", RunMode::kLong, [&longs](const Args& args, Context& context) {
    CancelFlag cancelled = context.cancels.register_id(args.text("id"));
    longs.enter();
    context.cancels.remove(args.text("id"));
    return json(cancelled->load());
  });
  const int workers = static_cast<int>(short_task_workers());
  for (int i = 0; i < workers + 1; ++i) {
    f.registry.dispatch("held", json::object(), f.context, [&](Outcome) { shorts.answered(); });
  }
  ASSERT_TRUE(shorts.wait_inside(workers));

  // More long calls than short workers, each held until the end: none waits.
  const int streams = workers + 2;
  std::atomic<int> cancelled{0};
  for (int i = 0; i < streams; ++i) {
    f.registry.dispatch("watch", json{{"id", "s" + std::to_string(i)}}, f.context, [&](Outcome o) {
      if (o.ok && o.value == true) ++cancelled;
      longs.answered();
    });
  }
  ASSERT_TRUE(longs.wait_inside(streams));
  for (int i = 0; i < streams; ++i) {
    f.registry.dispatch("cancel", json{{"id", "s" + std::to_string(i)}}, f.context, [](Outcome) {});
  }
  longs.open();
  ASSERT_TRUE(longs.wait_answered(streams));
  EXPECT_EQ(cancelled.load(), streams);

  shorts.open();
  ASSERT_TRUE(shorts.wait_answered(workers + 1));
}

TEST(TaskPool, GoingAwayRunsEveryPostedJobFirst) {
  auto pool = std::make_unique<TaskPool>(1, 1);
  Gate gate;
  std::atomic<int> ran{0};
  pool->post([&] {
    gate.enter();
    ++ran;
  });
  // Queued behind the held one on the only worker.
  for (int i = 0; i < 50; ++i) pool->post([&ran] { ++ran; });
  ASSERT_TRUE(gate.wait_inside(1));
  // The held job is let go only once the pool is on its way out.
  std::promise<void> leaving;
  std::thread closer([&] {
    leaving.set_value();
    pool.reset();
  });
  leaving.get_future().wait();
  gate.open();
  closer.join();
  EXPECT_EQ(ran.load(), 51);
}

}  // namespace
}  // namespace tovira
