/*
 * Runs a server as a child program and trades lines with it. open() starts a thread that launches
 * the child, passes its output lines to the listener and finally stops it; a promise carries the
 * outcome of the launch back, so open() throws if the child did not start. send() runs on callers'
 * threads and shares `child_in_` with that thread under `send_mutex_`. close() sets a flag, wakes
 * the thread through a pipe and joins it.
 */
#include "core/mcp/stdio_transport.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "core/mcp/message.hpp"
#include "core/mcp/status_texts.hpp"
#include "core/net/line_buffer.hpp"
#include "platform/os_error.hpp"

namespace tovira::mcp {
namespace {

constexpr auto kSendWait = std::chrono::seconds(10);
constexpr auto kExitWait = std::chrono::milliseconds(1000);
constexpr auto kStopGrace = std::chrono::milliseconds(300);
constexpr int kErrorDrainMs = 200;
constexpr int kExitCheckMs = 100;

// Reads what is there; the byte count, 0 at the end, -1 when nothing now.
ssize_t read_some(int fd, char* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    // Any error other than "nothing now" is treated as the end of the output.
    return errno == EAGAIN ? -1 : 0;
  }
}

std::string too_big() {
  return too_big_reason(kMaxMessageBytes);
}

}  // namespace

void StdioTransport::open(TransportListener listener) {
  listener_ = std::move(listener);
  int wake[2];
  // Close-on-exec keeps the child from inheriting the wake pipe.
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error(os_error_text(errno));
  wake_read_ = platform::UniqueFd(wake[0]);
  wake_write_ = platform::UniqueFd(wake[1]);
  std::promise<std::string> started;
  std::future<std::string> outcome = started.get_future();
  thread_ = std::thread([this, &started] { run(started); });
  std::string failure = outcome.get();
  if (!failure.empty()) {
    // A std::thread destroyed while joinable terminates the process. Once joined, it also makes a
    // later close() return at once.
    thread_.join();
    throw std::runtime_error(failure);
  }
}

void StdioTransport::send(const std::string& line) {
  // Held for the whole write, so lines from different threads cannot mix; the others wait
  // meanwhile, up to 10 s for a server that does not read.
  std::lock_guard lock(send_mutex_);
  if (child_in_ < 0) throw std::runtime_error("la conexión está cerrada");
  int failure = platform::write_pipe(child_in_, line, std::chrono::steady_clock::now() + kSendWait);
  if (failure == ETIMEDOUT) throw std::runtime_error("no lee lo que se le envía");
  if (failure != 0) throw std::runtime_error(os_error_text(failure));
}

void StdioTransport::close() {
  if (!thread_.joinable()) return;
  // Set before the wake byte is written, so pump() sees the flag when poll() returns.
  closing_ = true;
  char wake = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_write_.get(), &wake, 1);
  thread_.join();
}

void StdioTransport::run(std::promise<std::string>& started) {
  try {
    child_ = platform::Child::start(spec_);
  } catch (const std::exception& e) {
    started.set_value(std::string("no pude iniciarlo: ") + e.what());
    return;
  }
  {
    std::lock_guard lock(send_mutex_);
    // Set before open() is released, so a send() right after it finds the descriptor.
    child_in_ = child_.in();
  }
  started.set_value("");
  std::string reason = pump();
  {
    std::lock_guard lock(send_mutex_);
    // From here send() throws instead of writing to a child about to be stopped. Taking the lock
    // waits out a write under way.
    child_in_ = -1;
  }
  if (reason.empty() && !closing_) {
    // Its output ended: give it a moment to exit, and say how it did.
    auto until = std::chrono::steady_clock::now() + kExitWait;
    while (!child_.exited() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reason = child_.exited() ? child_.exit_text() : "cerró su salida";
  }
  // The grace period applies only when we are the side that closes.
  child_.stop(closing_ ? kStopGrace : std::chrono::milliseconds(0));
  // Done before the listener is told, so the last error lines are already in diagnostics() when it
  // asks.
  drain_errors();
  if (!closing_) listener_.on_closed(reason);
}

std::string StdioTransport::pump() {
  fcntl(child_.out(), F_SETFL, fcntl(child_.out(), F_GETFL) | O_NONBLOCK);
  fcntl(child_.err(), F_SETFL, fcntl(child_.err(), F_GETFL) | O_NONBLOCK);
  LineBuffer lines;
  std::string failure;
  char buffer[65536];
  for (;;) {
    pollfd fds[3] = {
        {child_.out(), POLLIN, 0}, {child_.err(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    // A timeout means that no output is waiting, so an exited server's last lines are read before
    // its exit ends the loop.
    int ready = poll(fds, 3, kExitCheckMs);
    if (ready < 0 && errno != EINTR) return "error de lectura";
    if (closing_) return {};
    // A child of the server may keep its output open after the server
    // itself has gone: the server's exit ends the connection too.
    if (ready == 0 && child_.exited()) return {};
    if (fds[1].revents) {
      ssize_t n = read_some(child_.err(), buffer, sizeof buffer);
      if (n > 0) tail_.feed(std::string_view(buffer, static_cast<size_t>(n)));
    }
    if (!fds[0].revents) continue;
    ssize_t n = read_some(child_.out(), buffer, sizeof buffer);
    if (n == 0) return {};
    if (n < 0) continue;
    lines.feed(std::string_view(buffer, static_cast<size_t>(n)), [&](std::string_view line) {
      // One chunk may hold several lines, and the callback cannot stop the feed, so the lines
      // after a failure are skipped here.
      if (!failure.empty()) return;
      if (line.size() > kMaxMessageBytes) failure = too_big();
      // Lines ending in CR LF are accepted, and blank ones are passed over.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (failure.empty() && !line.empty()) failure = listener_.on_line(line);
    });
    // Without a line feed the callback above is not reached, so the unfinished line is measured
    // too; otherwise it could grow without limit.
    if (failure.empty() && lines.rest().size() > kMaxMessageBytes) failure = too_big();
    if (!failure.empty()) return failure;
  }
}

// Stops at the end of the output, after 200 ms of silence or once 200 ms have passed. A wait begun
// just before that limit may add 200 ms more, so the whole takes about 400 ms at worst, even if
// another process holds the pipe open.
void StdioTransport::drain_errors() {
  char buffer[65536];
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kErrorDrainMs);
  while (std::chrono::steady_clock::now() < until) {
    pollfd ready = {child_.err(), POLLIN, 0};
    if (poll(&ready, 1, kErrorDrainMs) <= 0) return;
    ssize_t n = read_some(child_.err(), buffer, sizeof buffer);
    if (n == 0) return;
    if (n > 0) tail_.feed(std::string_view(buffer, static_cast<size_t>(n)));
  }
}

}  // namespace tovira::mcp
