#pragma once
#include <condition_variable>
#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tovira::bridge {

// Whole lines from any number of threads, written to one file descriptor by a
// thread of its own. A producer only appends its line to a buffer under a
// lock; the writer sends everything that piled up meanwhile with one write.
// A lone line still leaves at once (the writer wakes for it), while a burst
// of lines costs a few system calls instead of one flush per line.
class OutputQueue {
 public:
  explicit OutputQueue(int fd);
  // Writes whatever is still queued, then stops the writer.
  ~OutputQueue();
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;

  // Queues the pieces and a line feed as one line. Waits while the reader
  // is far behind, so a stalled reader cannot make the queue grow without end.
  void put_line(std::initializer_list<std::string_view> pieces);
  // Queues one line per line of `lines` (each ending in a line feed, the
  // last one may not), every one wrapped as head + line + tail, all as one
  // unit.
  void put_wrapped_lines(std::string_view head, std::string_view lines, std::string_view tail);
  // Returns once every line queued so far has been written (or the
  // descriptor refused it).
  void flush();

 private:
  void run();
  // Appends under the lock, once the queue has room, and wakes the writer.
  template <typename Append>
  void put(Append&& append);

  static constexpr size_t kMaxQueued = size_t{4} << 20;

  int fd_;
  std::mutex mutex_;
  std::condition_variable wake_writer_;
  std::condition_variable written_;
  std::string queued_;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace tovira::bridge
