#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace tovira {

// Runs jobs on at most `max_workers` threads. A thread starts only when a job
// finds no idle worker to take it, so a burst of calls shares a few threads
// instead of starting one each. A worker that finds nothing to do waits for
// the next job while fewer than `kept_idle` others are waiting, and ends
// otherwise. Jobs start in the order they are posted.
class TaskPool {
 public:
  TaskPool(size_t max_workers, size_t kept_idle);
  // Drains: every job already posted runs to its end before this returns.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void post(std::function<void()> job);

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;     // a job was queued, or the pool closes
    std::condition_variable stopped;  // a worker ended
    std::deque<std::function<void()>> jobs;
    size_t workers = 0;
    size_t idle = 0;
    size_t max_workers = 1;
    size_t kept_idle = 0;
    bool closing = false;
  };
  static void work(const std::shared_ptr<State>& state);

  // Shared with the workers: a worker still returns from its last call
  // after the destructor has seen it end.
  std::shared_ptr<State> state_;
};

}  // namespace tovira
