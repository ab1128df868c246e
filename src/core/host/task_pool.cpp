#include "core/host/task_pool.hpp"

#include <thread>

namespace tovira {

TaskPool::TaskPool(size_t max_workers, size_t kept_idle) : state_(std::make_shared<State>()) {
  state_->max_workers = max_workers == 0 ? 1 : max_workers;
  state_->kept_idle = kept_idle;
}

TaskPool::~TaskPool() {
  std::unique_lock lock(state_->mutex);
  state_->closing = true;
  state_->wake.notify_all();
  state_->stopped.wait(lock, [this] { return state_->workers == 0; });
}

void TaskPool::post(std::function<void()> job) {
  std::unique_lock lock(state_->mutex);
  state_->jobs.push_back(std::move(job));
  // Each waiting worker takes one queued job; start a thread only for a job
  // that none of them will reach.
  if (state_->idle >= state_->jobs.size()) {
    state_->wake.notify_one();
    return;
  }
  if (state_->workers >= state_->max_workers) return;  // a busy worker takes it next
  ++state_->workers;
  lock.unlock();
  std::thread([state = state_] { work(state); }).detach();
}

void TaskPool::work(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    if (!state->jobs.empty()) {
      std::function<void()> job = std::move(state->jobs.front());
      state->jobs.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // what the job holds is released before the pool can end
      lock.lock();
      continue;
    }
    if (state->closing || state->idle >= state->kept_idle) break;
    ++state->idle;
    state->wake.wait(lock, [&] { return !state->jobs.empty() || state->closing; });
    --state->idle;
  }
  --state->workers;
  state->stopped.notify_all();
}

}  // namespace tovira
