#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/host/events.hpp"
#include "core/host/key_store.hpp"
#include "core/mcp/peer.hpp"
#include "core/mcp/server_config.hpp"

namespace tovira::mcp {

// The protocol versions we speak, newest first: we offer the first, and
// accept any of them in the server's answer. The oldest is the first with
// the HTTP transport we speak, which remote servers still answer with.
inline constexpr const char* kProtocolVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26"};

// One configured server as the client sees it: started on first use (and
// again after it ended), the handshake done, its tool list kept and
// refreshed when the server says it changed, its state reported as "mcp"
// events (payload: status()). Shared by every conversation.
class Connection {
 public:
  // `keys`: where a remote server's headers are read at each start (may be
  // empty for servers started as programs).
  Connection(ServerConfig config, EventSink* events, std::shared_ptr<KeyStore> keys = nullptr);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Starts the server unless it is running, and waits for the handshake and
  // the first tool list. Throws CommandError with the status text.
  void ensure_started();
  // The tools as the server described them (after ensure_started).
  json tools() const;
  // tools/call: { content, structuredContent?, isError }, or nullopt when
  // `cancel` was raised first.
  std::optional<json> call(const std::string& tool, const json& arguments,
                           const RequestOptions& options);
  // A ping answered within the server's timeout: the round trip.
  std::chrono::milliseconds ping();
  json status() const;
  void stop();
  const ServerConfig& config() const { return config_; }

 private:
  std::shared_ptr<Peer> live_peer() const;
  void start_peer();
  std::unique_ptr<Transport> make_transport() const;
  std::optional<json> call_once(const std::string& tool, const json& arguments,
                                const RequestOptions& options);
  void handshake(Peer& peer);
  json list_tools(Peer& peer);
  void on_notification(const std::string& method);
  void on_closed(const std::string& reason);
  void refresh_loop();
  void stop_refresher();
  void set_state(const std::string& state, std::optional<std::string> message);
  void report();

  const ServerConfig config_;
  EventSink* events_;
  std::shared_ptr<KeyStore> keys_;
  std::mutex start_mutex_;  // one start or stop at a time
  mutable std::mutex mutex_;
  std::condition_variable wake_refresher_;
  std::shared_ptr<Peer> peer_;
  std::string state_ = "stopped";
  std::optional<std::string> message_;
  json tools_ = json::array();
  json server_info_;
  std::vector<std::string> output_;  // the last diagnostics of an ended run
  std::string protocol_version_;
  bool stale_ = false;
  bool refresher_done_ = false;
  bool stopping_ = false;
  std::thread refresher_;
};

}  // namespace tovira::mcp
