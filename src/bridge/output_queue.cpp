#include "bridge/output_queue.hpp"

#include <unistd.h>

#include <cerrno>

namespace tovira::bridge {
namespace {

// Writes all of `text`; gives up quietly when the descriptor fails (a reader
// that went away cannot be answered anyway).
void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

OutputQueue::OutputQueue(int fd) : fd_(fd) {
  // Room for a full queue from the start: growing it later would mean fresh
  // pages, and page faults, on the path of every burst.
  queued_.reserve(kMaxQueued);
  writer_ = std::thread([this] { run(); });
}

OutputQueue::~OutputQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_writer_.notify_one();
  writer_.join();
}

template <typename Append>
void OutputQueue::put(Append&& append) {
  bool was_empty = false;
  {
    std::unique_lock lock(mutex_);
    written_.wait(lock, [this] { return queued_.size() < kMaxQueued; });
    was_empty = queued_.empty();
    append(queued_);
  }
  // A non-empty queue means the writer was already told, or is writing and
  // looks again before it sleeps.
  if (was_empty) wake_writer_.notify_one();
}

void OutputQueue::put_line(std::initializer_list<std::string_view> pieces) {
  put([pieces](std::string& queued) {
    for (std::string_view piece : pieces) queued.append(piece);
    queued.push_back('\n');
  });
}

void OutputQueue::put_wrapped_lines(std::string_view head, std::string_view lines,
                                    std::string_view tail) {
  put([&](std::string& queued) {
    while (!lines.empty()) {
      size_t feed = lines.find('\n');
      queued.append(head).append(lines.substr(0, feed)).append(tail).push_back('\n');
      if (feed == std::string_view::npos) break;
      lines.remove_prefix(feed + 1);
    }
  });
}

void OutputQueue::flush() {
  std::unique_lock lock(mutex_);
  written_.wait(lock, [this] { return queued_.empty() && !writing_; });
}

void OutputQueue::run() {
  std::string batch;
  batch.reserve(kMaxQueued);
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_writer_.wait(lock, [this] { return !queued_.empty() || stopping_; });
    if (queued_.empty()) return;
    batch.swap(queued_);
    writing_ = true;
    lock.unlock();
    written_.notify_all();  // producers held back by a full queue may go on
    write_all(fd_, batch);
    batch.clear();
    lock.lock();
    writing_ = false;
    written_.notify_all();
  }
}

}  // namespace tovira::bridge
