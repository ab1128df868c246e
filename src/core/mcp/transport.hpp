#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/failure_kind.hpp"

namespace tovira::mcp {

// Receives what a transport reads, on the transport's own thread.
struct TransportListener {
  // One complete line (one message), not yet parsed. A non-empty answer
  // ends the connection with that text as the reason.
  std::function<std::string(std::string_view line)> on_line;
  // The connection has ended for good; `reason` is a short Spanish text
  // ("código de salida 1", "envió un mensaje de más de 16 MB", ...).
  std::function<void(const std::string& reason)> on_closed;
  // One request of ours could not be delivered or answered (transports
  // that carry each request on its own exchange); the connection lives on.
  std::function<void(std::int64_t id, const Failure& failure)> on_failed;
};

// Carries lines of JSON-RPC to and from one server.
class Transport {
 public:
  virtual ~Transport() = default;
  // Connects (starts the program, ...) and begins delivering lines.
  // Throws std::runtime_error with the cause when it cannot.
  virtual void open(TransportListener listener) = 0;
  // Sends one line (ending with a line feed). Throws std::runtime_error
  // when the server cannot take it.
  virtual void send(const std::string& line) = 0;
  // Ends the connection and waits for the reading thread; on_closed is not
  // called afterwards. Safe to call twice.
  virtual void close() = 0;
  // The protocol version agreed in the handshake, for transports that
  // repeat it on every request.
  virtual void set_protocol_version(const std::string&) {}
  // The handshake is over: the transport may begin listening for what the
  // server sends on its own.
  virtual void start_listening() {}
  // The answer to request `id` is no longer awaited (timed out, cancelled).
  virtual void abandon(std::int64_t) {}
  // The server's latest diagnostic lines (its standard error), oldest first.
  virtual std::vector<std::string> diagnostics() const { return {}; }
};

}  // namespace tovira::mcp
