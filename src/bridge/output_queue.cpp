#include "bridge/output_queue.hpp"

#include "platform/unique_fd.hpp"

namespace tovira::bridge {

OutputQueue::OutputQueue(int fd) : fd_(fd) {
  // Room for a full queue from the start: growing it later would mean fresh
  // pages, and page faults, on the path of every burst.
  queued_.reserve(kMaxQueued);
  batch_.reserve(kMaxQueued);
}

OutputQueue::~OutputQueue() {
  flush();
}

template <typename Append>
void OutputQueue::put(Append&& append) {
  std::unique_lock lock(mutex_);
  written_.wait(lock, [this] { return queued_.size() < kMaxQueued; });
  append(queued_);
  // Whoever is writing looks at the queue again before it stops.
  if (writing_) return;
  writing_ = true;
  while (!queued_.empty()) {
    batch_.swap(queued_);
    lock.unlock();
    written_.notify_all();  // producers held back by a full queue may go on
    // A reader that went away cannot be answered anyway: the error is
    // dropped and the lines with it.
    platform::write_fully(fd_, batch_);
    batch_.clear();
    lock.lock();
  }
  writing_ = false;
  lock.unlock();
  written_.notify_all();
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

}  // namespace tovira::bridge
