#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/mcp/connection.hpp"

namespace tovira::mcp {

// Every configured server of the process, by name, shared by all
// conversations.
class Servers {
 public:
  // Adds the server (replacing one of the same name with another
  // configuration) and starts it unless it runs. Throws CommandError.
  // `keys`: where a remote server's headers are read.
  std::shared_ptr<Connection> start(const ServerConfig& config, EventSink& events,
                                    std::shared_ptr<KeyStore> keys = nullptr);
  // The server of that name, started again if it ended (on demand).
  // Throws CommandError when there is none or it cannot start.
  std::shared_ptr<Connection> running(const std::string& name);
  // Ends the server's current run but keeps it: its next use starts it
  // afresh (with headers read again). An unknown name is no error.
  void restart_later(const std::string& name);
  // Stops the server and forgets it; an unknown name is no error.
  void stop(const std::string& name);
  // The status of every server, by name.
  json statuses() const;
  // Stops every server (remote sessions end with DELETE), all at once.
  void stop_all();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Connection>> connections_;
};

// The process's one set of servers.
Servers& servers();

}  // namespace tovira::mcp
