#pragma once
#include <condition_variable>
#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

namespace tovira::bridge {

// Whole lines from any number of threads, written to one file descriptor. A
// producer appends its line to a buffer under a lock; the producer that finds
// nobody writing becomes the writer and sends everything that piled up with
// one write, again and again until the buffer stays empty. A lone line leaves
// at once from the thread that made it (no hand-over to another thread, which
// on a busy machine costs a wake-up and a context switch per burst), while a
// burst from several threads costs a few system calls instead of one per line.
class OutputQueue {
 public:
  explicit OutputQueue(int fd);
  // Waits until whatever is still queued is written.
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
  // Appends under the lock, once the queue has room, then writes unless
  // another thread already is.
  template <typename Append>
  void put(Append&& append);

  static constexpr size_t kMaxQueued = size_t{4} << 20;

  int fd_;
  std::mutex mutex_;
  std::condition_variable written_;
  std::string queued_;
  // The writer's own buffer, swapped with queued_ for each write so that
  // neither is ever reallocated.
  std::string batch_;
  bool writing_ = false;
};

}  // namespace tovira::bridge
