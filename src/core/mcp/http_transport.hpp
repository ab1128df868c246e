#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/host/secure_string.hpp"
#include "core/mcp/transport.hpp"

namespace tovira::mcp {

// A remote server over HTTP: each message we send is its own POST, answered
// with JSON, with an event stream (resumed with GET and Last-Event-ID when
// it ends before the answer, after the delay the server asked for) or with
// 202 for what needs no answer. The session id the server gives is sent
// back on every request, and the agreed protocol version with it; after the
// handshake a GET stream carries what the server sends on its own. Closing
// ends the session with DELETE. Every exchange runs on a thread of its own,
// so a slow answer never holds up the caller.
class HttpTransport : public Transport {
 public:
  // `headers`: extra "Name: value" lines (a bearer token, ...), secrets.
  HttpTransport(std::string url, std::vector<SecureString> headers)
      : url_(std::move(url)), headers_(std::move(headers)) {}
  ~HttpTransport() override { close(); }

  void open(TransportListener listener) override;
  void send(const std::string& line) override;
  void close() override;
  void set_protocol_version(const std::string& version) override;
  void start_listening() override;
  void abandon(std::int64_t id) override;

  // How a stream that ended is resumed; shared by every exchange of one
  // request or of the GET stream.
  struct StreamState {
    std::optional<std::string> last_event_id;
    std::optional<long> retry_ms;
  };
  struct Outcome;

 private:
  struct Worker {
    std::thread thread;
    std::optional<std::int64_t> request;
    bool notification = false;  // a POST of a message that awaits no answer
    std::atomic<bool> abandoned{false};
    bool done = false;
    // Set once it has finished (under mutex_), for the requests after it.
    std::shared_ptr<bool> finished = std::make_shared<bool>(false);
    // The notifications sent before this exchange, which the server must
    // get first (initialized before anything else, cancelled before the
    // next call).
    std::vector<std::shared_ptr<bool>> after;
  };

  void spawn(std::optional<std::int64_t> request, bool notification,
             std::function<void(Worker&)> job);
  void run_post(Worker& worker, const std::string& body, std::optional<std::int64_t> id);
  void run_listen(Worker& worker);
  Outcome perform(const std::string& method, const std::optional<std::string>& body,
                  std::optional<std::int64_t> awaited, Worker& worker, StreamState& stream);
  std::vector<std::string> request_headers(const std::string& method,
                                           const std::optional<std::string>& last_event_id);
  void keep_session(const std::string& id);
  bool pause(long ms, Worker& worker);
  void wait_for_earlier(Worker& worker);
  bool going(const Worker& worker) const;
  std::string deliver(std::string_view text);
  void settle(const Outcome& outcome, std::optional<std::int64_t> id);
  void end_connection(const std::string& reason);
  void end_session();

  const std::string url_;
  std::vector<SecureString> headers_;
  TransportListener listener_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::list<Worker> workers_;
  std::string session_;
  std::string version_;
  std::atomic<bool> closing_{false};
  std::atomic<bool> ended_{false};
  bool opened_ = false;
  bool closed_ = false;
  std::mutex deliver_mutex_;  // one message handed upwards at a time
};

}  // namespace tovira::mcp
