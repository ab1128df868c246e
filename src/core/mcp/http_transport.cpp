/*
 * Sends each message on a worker thread of its own and turns the end of its exchange into calls on
 * the listener. A worker waits for earlier notifications, runs its exchange, resumes a broken
 * stream if it can, and settles the outcome. mutex_ guards the workers, the session and the
 * version, and wake_ belongs to it; deliver_mutex_ keeps messages going up one at a time. open
 * must come before the first send, and close joins the workers.
 */
#include "core/mcp/http_transport.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/mcp/http_outcome.hpp"
#include "core/mcp/status_texts.hpp"
#include "core/net/client_settings.hpp"

namespace tovira::mcp {
namespace {

using Ending = HttpTransport::Outcome::Ending;

// How long a request waits for the notifications sent before it.
constexpr auto kOrderWait = std::chrono::seconds(5);

std::string without_line_feed(const std::string& line) {
  return !line.empty() && line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
}

}  // namespace

void HttpTransport::open(TransportListener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
  opened_ = true;
}

// Returns without waiting for the server: it throws only when the exchange cannot begin, and later
// failures of a request reach the listener through on_failed.
void HttpTransport::send(const std::string& line) {
  if (closing_ || ended_) throw std::runtime_error("la conexión está cerrada");
  std::string body = without_line_feed(line);
  std::optional<std::int64_t> id = request_id(body);
  spawn(id, !id,
        [this, body = std::move(body), id](Worker& worker) { run_post(worker, body, id); });
}

void HttpTransport::set_protocol_version(const std::string& version) {
  std::lock_guard lock(mutex_);
  version_ = version;
}

void HttpTransport::start_listening() {
  // Not marked as a notification, or each later message would wait for this long-lived stream to
  // finish.
  spawn(std::nullopt, false, [this](Worker& worker) { run_listen(worker); });
}

// Only raises a flag and wakes sleeping workers; a running transfer notices it through keep_going.
// An id without a worker does nothing.
void HttpTransport::abandon(std::int64_t id) {
  std::lock_guard lock(mutex_);
  for (Worker& worker : workers_) {
    if (worker.request == id) worker.abandoned = true;
  }
  wake_.notify_all();
}

// Starts a worker and clears away those that have finished. The workers live in a std::list
// because each thread keeps a reference to its own, which must stay valid while others come and
// go.
void HttpTransport::spawn(std::optional<std::int64_t> request, bool notification,
                          std::function<void(Worker&)> job) {
  std::list<Worker> finished;
  {
    std::lock_guard lock(mutex_);
    // Checked under mutex_: close raises closing_ before it takes the list under the same mutex,
    // so no worker can join a list already taken.
    if (closing_) throw std::runtime_error("la conexión está cerrada");
    for (auto it = workers_.begin(); it != workers_.end();) {
      // Saved first, because after the splice `it` belongs to the other list.
      auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), workers_, it);
      it = next;
    }
    Worker& worker = workers_.emplace_back();
    worker.request = request;
    worker.notification = notification;
    // Only notifications hold others back; requests run side by side. The shared flag, not the
    // Worker, is kept, since the earlier Worker may be destroyed before this one looks.
    for (const Worker& earlier : workers_) {
      if (&earlier != &worker && earlier.notification && !*earlier.finished)
        worker.after.push_back(earlier.finished);
    }
    // The new thread cannot mark itself done until spawn releases mutex_, so a worker seen as done
    // has its thread assigned and can be joined.
    worker.thread = std::thread([this, &worker, job = std::move(job)] {
      job(worker);
      std::lock_guard done(mutex_);
      worker.done = true;
      *worker.finished = true;
      wake_.notify_all();
    });
  }
  for (Worker& worker : finished) worker.thread.join();
}

// Returns when the earlier notifications are through, when this worker should stop, or after
// kOrderWait. The caller is not told which, so one stuck notification delays a request by 5
// seconds but does not block it.
void HttpTransport::wait_for_earlier(Worker& worker) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, kOrderWait, [&] {
    return !going(worker) || std::all_of(worker.after.begin(), worker.after.end(),
                                         [](const std::shared_ptr<bool>& f) { return *f; });
  });
  worker.after.clear();
}

void HttpTransport::run_post(Worker& worker, const std::string& body,
                             std::optional<std::int64_t> id) {
  wait_for_earlier(worker);
  StreamState stream;
  Outcome outcome = perform("POST", body, id, worker, stream);
  // A stream that ended before the answer is taken up again where it
  // stopped, once the server has named the event it got to.
  for (int resumes = 0; outcome.ending == Ending::kEnded && id && stream.last_event_id &&
                        !stream.last_event_id->empty() && resumes < kMaxResumes;
       ++resumes) {
    // Stopped while waiting: it returns without a report, as nobody expects the answer any more.
    if (!pause(stream.retry_ms.value_or(kDefaultRetryMs), worker)) return;
    outcome = perform("GET", std::nullopt, id, worker, stream);
  }
  // Settle passes over kEnded and kNoStream in silence, so both become failures here; otherwise
  // the request would stay without any answer.
  if (outcome.ending == Ending::kEnded) {
    outcome = Outcome{Ending::kFailed, Failure{"cortó la respuesta sin contestar", {}}};
  } else if (outcome.ending == Ending::kNoStream) {
    outcome = Outcome{Ending::kFailed,
                      Failure{"cortó la respuesta y no permite reanudarla", status_kind(405)}};
  }
  settle(outcome, id);
}

// Keeps the GET stream open for as long as the connection lasts, reconnecting from the last event
// seen. Losing this stream does not end the connection, except when the session expired or the
// server broke the rules.
void HttpTransport::run_listen(Worker& worker) {
  wait_for_earlier(worker);
  StreamState stream;
  int failures = 0;
  for (;;) {
    Outcome outcome = perform("GET", std::nullopt, std::nullopt, worker, stream);
    switch (outcome.ending) {
      case Ending::kStopped:
      case Ending::kNoStream:
        return;
      case Ending::kExpired:
      case Ending::kBroken:
        settle(outcome, std::nullopt);
        return;
      case Ending::kFailed:
        // A server that refuses the stream (400, 404 without a session,
        // ...) offers none; one that fails may offer it again later.
        if (outcome.failure.kind.status >= 400 && outcome.failure.kind.status < 500) return;
        ++failures;
        break;
      case Ending::kDone:
      case Ending::kEnded:
        failures = 0;
        break;
    }
    // The delay doubles with each failure in a row: from 1000 ms it goes to 2000, 4000, 8000 and
    // 16000, then 32000, cut to kMaxRetryMs. A stream that merely ended waits the plain delay.
    long wait = stream.retry_ms.value_or(kDefaultRetryMs) << std::min(failures, 5);
    if (!pause(std::min(wait, kMaxRetryMs), worker)) return;
  }
}

void HttpTransport::keep_session(const std::string& id) {
  if (!sendable_value(id)) return;
  std::lock_guard lock(mutex_);
  // The first id stays; those in later responses are ignored.
  if (session_.empty()) session_ = id;
}

// True when the whole wait passed, false as soon as the worker should stop.
bool HttpTransport::pause(long ms, Worker& worker) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !going(worker); });
  return going(worker);
}

// Reads only atomics, so it can be called with or without mutex_.
bool HttpTransport::going(const Worker& worker) const {
  return !closing_ && !ended_ && !worker.abandoned;
}

// An empty result means there is nothing to object to, also when the message is dropped because
// the connection is over. on_line runs with deliver_mutex_ held, so it must not call close, which
// takes it too.
std::string HttpTransport::deliver(std::string_view text) {
  std::lock_guard lock(deliver_mutex_);
  if (closing_ || ended_) return {};
  return listener_.on_line(text);
}

void HttpTransport::settle(const Outcome& outcome, std::optional<std::int64_t> id) {
  switch (outcome.ending) {
    case Ending::kExpired: {
      std::lock_guard lock(mutex_);
      session_.clear();  // nothing to end with DELETE
    }
      // The block above has released mutex_, which end_connection takes again.
      end_connection(kSessionExpiredReason);
      return;
    case Ending::kBroken:
      end_connection(outcome.failure.text);
      return;
    case Ending::kFailed: {
      std::lock_guard lock(deliver_mutex_);
      if (id && !closing_ && !ended_ && listener_.on_failed)
        listener_.on_failed(*id, outcome.failure);
      return;
    }
    default:
      return;
  }
}

void HttpTransport::end_connection(const std::string& reason) {
  {
    std::lock_guard lock(deliver_mutex_);
    // exchange lets only the first of several failing workers through, so on_closed is called at
    // most once, and not for a close of our own.
    if (closing_ || ended_.exchange(true)) return;
  }
  {
    // Taking mutex_ before notifying closes the gap between a waiter's check of ended_ and its
    // going to sleep, where the wake-up would be lost.
    std::lock_guard lock(mutex_);
    wake_.notify_all();
  }
  // Called on a worker's thread, so it must not call close directly: that would join the very
  // thread it runs on.
  if (listener_.on_closed) listener_.on_closed(reason);
}

void HttpTransport::end_session() {
  std::string session;
  {
    std::lock_guard lock(mutex_);
    session = session_;
  }
  if (session.empty()) return;
  HttpRequest request;
  request.method = "DELETE";
  request.url = url_;
  request.headers = request_headers("DELETE", std::nullopt);
  request.connect_timeout_ms = kEndSessionMs;
  request.timeout_ms = kEndSessionMs;
  request.user_agent = kClientUserAgent;
  // Without a keep_going callback, the raised closing_ does not stop this request; the two limits
  // of kEndSessionMs do.
  http_perform(request, HttpCallbacks{});  // a server that cannot end it forgets it in time
  for (std::string& line : request.headers) wipe_string(line);
}

void HttpTransport::close() {
  {
    std::lock_guard lock(mutex_);
    if (!opened_ || closed_) return;
    closed_ = true;
  }
  {
    // Waits for a listener call in progress; after this, neither on_line nor on_failed is called
    // again.
    std::lock_guard lock(deliver_mutex_);
    closing_ = true;
  }
  {
    std::lock_guard lock(mutex_);
    wake_.notify_all();
  }
  end_session();
  std::list<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  // Joined without mutex_, which each worker still needs to mark itself done.
  for (Worker& worker : workers) worker.thread.join();
}

}  // namespace tovira::mcp
