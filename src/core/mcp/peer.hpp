#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/host/cancel_registry.hpp"
#include "core/json/json.hpp"
#include "core/mcp/message.hpp"
#include "core/mcp/transport.hpp"

namespace tovira::mcp {

struct RequestOptions {
  std::chrono::milliseconds timeout{60000};
  CancelFlag cancel;  // may be empty
  // When set, the request carries a progress token and each progress
  // notification for it comes here (on the transport's thread). Progress
  // also starts the timeout afresh: a server that reports is working.
  std::function<void(const json& params)> on_progress;
};

// What the peer hands upwards, on the transport's thread.
struct PeerListener {
  std::function<void(const std::string& method, const json& params)> on_notification;
  std::function<void(const std::string& reason)> on_closed;
};

// JSON-RPC over one transport, as the client side: numbered requests waited
// for with a timeout and a cancel flag, answers matched by id (an answer
// with an unknown id is dropped), the server's pings answered, anything
// else the server asks refused. Messages that break the protocol end the
// connection. Failures are CommandError with the Spanish status text.
class Peer {
 public:
  Peer(std::string server_name, std::unique_ptr<Transport> transport, PeerListener listener);
  ~Peer();

  void open();
  // The result, or nullopt when the cancel flag was raised first (the
  // server is then told with notifications/cancelled).
  std::optional<json> request(const std::string& method, json params,
                              const RequestOptions& options);
  void notify(const std::string& method, const json& params);
  void close();

  Transport& transport() { return *transport_; }
  // Why the connection ended, if it has.
  std::optional<std::string> closed_reason() const;

 private:
  struct Pending {
    std::optional<Message> answer;
    std::optional<Failure> failure;  // the transport could not carry it
    std::function<void(const json&)> on_progress;
    bool progressed = false;
  };
  std::string on_line(std::string_view line);
  void on_answer(Message message);
  void on_request(const Message& message);
  void on_progress(const json& params);
  void on_closed(const std::string& reason);
  void on_failed(std::int64_t id, const Failure& failure);
  std::optional<json> wait(std::int64_t id, const std::shared_ptr<Pending>& pending,
                           const RequestOptions& options);
  void send_or_fail(const std::string& line);
  void give_up(std::int64_t id, const std::string& reason);

  std::string name_;
  std::unique_ptr<Transport> transport_;
  PeerListener listener_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::int64_t, std::shared_ptr<Pending>> pending_;
  std::int64_t next_id_ = 1;
  std::optional<std::string> closed_;
  bool ending_ = false;  // on_closed has begun
};

}  // namespace tovira::mcp
