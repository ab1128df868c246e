/*
 * Checks the outbox that collects events and callbacks and hands them over when drained. The first
 * test fixes the batching and scheduling rules with a short known sequence; the second pushes from
 * several threads while draining, to show that nothing is lost or reordered within a thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/outbox.hpp"

namespace tovira::app {
namespace {

TEST(Outbox, ConsecutiveEventsGoAsOneBatchAndAnswersKeepTheirPlace) {
  int scheduled = 0;
  // The callback is the outbox's request to be drained. Here it only counts, and the test calls
  // drain() itself.
  Outbox outbox([&] { ++scheduled; });
  std::vector<std::string> seen;
  outbox.emit("stream", 1);
  outbox.emit("stream", 2);
  outbox.post([&] { seen.push_back("answer"); });
  outbox.emit("stream", 3);
  // Four entries were queued before the first drain, yet one request covers them all.
  EXPECT_EQ(scheduled, 1);
  outbox.drain([&](const json& batch) { seen.push_back(to_compact(batch)); });
  // The posted answer splits the events: 1 and 2 travel together, 3 may not join them because it
  // was queued after the answer.
  EXPECT_EQ(seen, (std::vector<std::string>{R"([["stream",1],["stream",2]])", "answer",
                                            R"([["stream",3]])"}));
  outbox.drain([&](const json&) { seen.push_back("again"); });
  EXPECT_EQ(seen.size(), 3u);  // nothing left, nothing delivered
  outbox.emit("stream", 4);
  EXPECT_EQ(scheduled, 2);  // a post after a drain asks for a new one
}

TEST(Outbox, EventsFromManyThreadsKeepEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kEach = 5000;
  std::atomic<int> scheduled{0};
  Outbox outbox([&] { ++scheduled; });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&outbox, t] {
      for (int i = 0; i < kEach; ++i) outbox.emit("t" + std::to_string(t), i);
      // An empty callback among the events forces batches to be split while other threads are
      // still adding.
      outbox.post([] {});
    });
  }
  std::vector<int> next(kThreads, 0);
  int received = 0;
  bool in_order = true;
  auto take = [&](const json& batch) {
    for (const json& pair : batch) {
      // The event name holds the thread number as one digit, "t2" giving 2, so kThreads must stay
      // at 10 or below.
      int t = pair[0].get<std::string>()[1] - '0';
      in_order = in_order && pair[1].get<int>() == next[t];
      ++next[t];
      ++received;
    }
  };
  while (received < kThreads * kEach) outbox.drain(take);
  for (std::thread& thread : threads) thread.join();
  // The loop above stops at the last event, so callbacks posted after it may still be queued; this
  // drain takes them before the outbox goes.
  outbox.drain(take);
  EXPECT_TRUE(in_order);
  EXPECT_EQ(received, kThreads * kEach);
  // How many requests are made depends on how adding and draining interleave, so only the lower
  // bound is fixed.
  EXPECT_GE(scheduled.load(), 1);
}

}  // namespace
}  // namespace tovira::app
