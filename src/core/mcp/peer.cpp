/*
 * Runs JSON-RPC requests over one transport. A caller's thread registers a Pending entry, writes
 * its line and sleeps, while the transport's callbacks fill that entry and wake it. The entries
 * and the close reason share one mutex, and one condition variable wakes every waiter, so each
 * looks again at its own entry. No listener or progress callback is called with the mutex held.
 */
#include "core/mcp/peer.hpp"

#include "core/host/command_error.hpp"
#include "core/mcp/status_texts.hpp"
#include "core/text/utf8.hpp"

namespace tovira::mcp {
namespace {

constexpr std::int64_t kMethodNotFound = -32601;
// How often a waiting request looks at its cancel flag.
constexpr auto kCancelPoll = std::chrono::milliseconds(50);
// How long a failed write waits for the close reason before it settles for the write's own error
// text.
constexpr auto kReasonWait = std::chrono::milliseconds(1500);

}  // namespace

Peer::Peer(std::string server_name, std::unique_ptr<Transport> transport, PeerListener listener)
    : name_(std::move(server_name)),
      transport_(std::move(transport)),
      listener_(std::move(listener)) {}

// The transport's callbacks capture `this`, so the connection is ended while every member still
// exists.
Peer::~Peer() {
  close();
}

void Peer::open() {
  transport_->open(TransportListener{
      [this](std::string_view line) { return on_line(line); },
      [this](const std::string& why) { on_closed(why); },
      [this](std::int64_t id, const Failure& failure) { on_failed(id, failure); }});
}

// StdioTransport reports nothing when we close it ourselves, so the reason is supplied here. If
// the connection had already ended, on_closed() returns early and the first reason stays.
void Peer::close() {
  transport_->close();
  on_closed(kStoppedReason);
}

std::optional<std::string> Peer::closed_reason() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::optional<json> Peer::request(const std::string& method, json params,
                                  const RequestOptions& options) {
  auto pending = std::make_shared<Pending>();
  pending->on_progress = options.on_progress;
  std::int64_t id;
  {
    // The closed check and the registration share one lock, and both come before the write: an
    // answer that arrives at once must find its entry.
    std::lock_guard lock(mutex_);
    if (closed_) throw CommandError(closed_text(name_, *closed_));
    id = next_id_++;
    pending_[id] = pending;
  }
  if (options.on_progress) {
    // The token needs an object to sit in, so null or array params give way to an empty one. With
    // id 7 and null params the server gets {"_meta":{"progressToken":7}}.
    if (!params.is_object()) params = json::object();
    params["_meta"]["progressToken"] = id;
  }
  try {
    send_or_fail(request_line(id, method, params));
  } catch (...) {
    // wait() will not run for this id, so its entry is removed here.
    std::lock_guard lock(mutex_);
    pending_.erase(id);
    throw;
  }
  return wait(id, pending, options);
}

void Peer::notify(const std::string& method, const json& params) {
  send_or_fail(notification_line(method, params));
}

std::optional<json> Peer::wait(std::int64_t id, const std::shared_ptr<Pending>& pending,
                               const RequestOptions& options) {
  std::unique_lock lock(mutex_);
  auto deadline = std::chrono::steady_clock::now() + options.timeout;
  for (;;) {
    // The answer is looked at before failure and closing, so a result that came just before the
    // connection ended is still returned.
    if (pending->answer) break;
    if (pending->failure) {
      pending_.erase(id);
      throw CommandError(unreachable_text(name_, pending->failure->text), pending->failure->kind);
    }
    if (closed_) {
      pending_.erase(id);
      throw CommandError(closed_text(name_, *closed_));
    }
    auto now = std::chrono::steady_clock::now();
    // Checked before the deadline, so progress reported while we slept counts. With a timeout of
    // 60 s, progress seen at second 50 moves the deadline to second 110.
    if (pending->progressed) {
      pending->progressed = false;
      deadline = now + options.timeout;
    }
    bool cancelled = options.cancel && options.cancel->load();
    if (cancelled || now >= deadline) {
      pending_.erase(id);
      // give_up() may reach send_or_fail(), which takes this same non-recursive mutex, so it must
      // be free by then. The entry is already gone, so a late answer is dropped.
      lock.unlock();
      transport_->abandon(id);
      give_up(id, cancelled ? "Cancelado por la persona" : "Tiempo de espera agotado");
      if (cancelled) return std::nullopt;
      throw CommandError(timeout_text(name_, options.timeout));
    }
    // Raising the cancel flag does not signal `changed_`, so with a flag the sleep is cut into
    // slices of 50 ms; without one it lasts until the deadline or a wake-up.
    auto until = options.cancel ? std::min(deadline, now + kCancelPoll) : deadline;
    changed_.wait_until(lock, until);
  }
  pending_.erase(id);
  const Message& answer = *pending->answer;
  if (answer.kind == Message::Kind::kError) {
    throw CommandError(error_answer_text(name_, answer.error_message, answer.error_code));
  }
  return answer.result;
}

void Peer::give_up(std::int64_t id, const std::string& reason) {
  try {
    notify("notifications/cancelled", json{{"requestId", id}, {"reason", reason}});
  } catch (const std::exception&) {
    // A server that cannot be told has gone already.
  }
}

void Peer::send_or_fail(const std::string& line) {
  try {
    transport_->send(line);
  } catch (const std::exception& e) {
    // A write fails as the server goes; its reader says how it went.
    std::unique_lock lock(mutex_);
    // Returns at once if the reason is already known.
    changed_.wait_for(lock, kReasonWait, [this] { return closed_.has_value(); });
    throw CommandError(closed_text(name_, closed_ ? *closed_ : e.what()));
  }
}

// A non-empty return is the reason to end the connection; an empty one lets it go on. The quoted
// sample is cut at 60 bytes, which may split a character, hence the UTF-8 repair.
std::string Peer::on_line(std::string_view line) {
  Message message = parse_message(line);
  switch (message.kind) {
    case Message::Kind::kInvalid:
      return "envió algo que no es JSON-RPC (" + message.error_message + "): «" +
             replace_invalid_utf8(line.substr(0, 60)) + "»";
    case Message::Kind::kResult:
    case Message::Kind::kError:
      on_answer(std::move(message));
      break;
    case Message::Kind::kRequest:
      on_request(message);
      break;
    case Message::Kind::kNotification:
      if (message.method == "notifications/progress") {
        on_progress(message.params);
      } else if (listener_.on_notification) {
        listener_.on_notification(message.method, message.params);
      }
      break;
  }
  return {};
}

void Peer::on_answer(Message message) {
  // Our ids are integers; any other id answers nothing we asked.
  if (!message.id.is_number_integer()) return;
  std::lock_guard lock(mutex_);
  auto it = pending_.find(message.id.get<std::int64_t>());
  // The first answer to an id wins; a repeated one is ignored.
  if (it == pending_.end() || it->second->answer) return;
  it->second->answer = std::move(message);
  changed_.notify_all();
}

void Peer::on_request(const Message& message) {
  std::string line = message.method == "ping"
                         ? result_line(message.id, json::object())
                         : error_line(message.id, kMethodNotFound, "Method not found");
  try {
    // Not send_or_fail(): this runs on the transport's thread, and waiting there for the close
    // reason would hold up the very thread that delivers it.
    transport_->send(line);
  } catch (const std::exception&) {
    // The connection is ending; its reader reports why.
  }
}

void Peer::on_progress(const json& params) {
  if (!params.is_object()) return;
  auto token = params.find("progressToken");
  if (token == params.end() || !token->is_number_integer()) return;
  std::shared_ptr<Pending> pending;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(token->get<std::int64_t>());
    if (it == pending_.end() || !it->second->on_progress) return;
    pending = it->second;
    pending->progressed = true;
    changed_.notify_all();
  }
  // Called without the lock, so a slow callback does not block other requests. The shared pointer
  // keeps the entry alive if its request gives up meanwhile.
  pending->on_progress(params);
}

// Ends only the request with this id; the connection and the other requests go on.
void Peer::on_failed(std::int64_t id, const Failure& failure) {
  std::lock_guard lock(mutex_);
  auto it = pending_.find(id);
  if (it == pending_.end() || it->second->answer) return;
  it->second->failure = failure;
  changed_.notify_all();
}

void Peer::on_closed(const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || ending_) return;
    // Set before the listener runs, so a second call returns and only the first reason is kept.
    // Until the listener is done, closed_reason() still gives nullopt.
    ending_ = true;
  }
  // The owner hears of it before any waiting request wakes, so whoever
  // reads the failure of a request also finds the state that explains it.
  if (listener_.on_closed) listener_.on_closed(reason);
  std::lock_guard lock(mutex_);
  closed_ = reason;
  changed_.notify_all();
}

}  // namespace tovira::mcp
