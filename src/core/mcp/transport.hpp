#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tovira::mcp {

// Receives what a transport reads, on the transport's own thread.
struct TransportListener {
  // One complete line (one message), not yet parsed. A non-empty answer
  // ends the connection with that text as the reason.
  std::function<std::string(std::string_view line)> on_line;
  // The connection has ended for good; `reason` is a short Spanish text
  // ("código de salida 1", "envió un mensaje de más de 16 MB", ...).
  std::function<void(const std::string& reason)> on_closed;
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
  // The server's latest diagnostic lines (its standard error), oldest first.
  virtual std::vector<std::string> diagnostics() const { return {}; }
};

}  // namespace tovira::mcp
