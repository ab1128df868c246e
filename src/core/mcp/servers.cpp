/*
 * Keeps one shared Connection per server name in a map guarded by a mutex. The methods look up or
 * change the map under the lock, then start, stop or query connections after releasing it, so a
 * slow server does not hold up calls about others. Shared pointers keep a connection alive for its
 * users after it leaves the map.
 */
#include "core/mcp/servers.hpp"

#include <thread>
#include <vector>

#include "core/host/command_error.hpp"
#include "core/mcp/status_texts.hpp"

namespace tovira::mcp {

std::shared_ptr<Connection> Servers::start(const ServerConfig& config, EventSink& events,
                                           std::shared_ptr<KeyStore> keys) {
  std::shared_ptr<Connection> connection;
  std::shared_ptr<Connection> replaced;
  {
    std::lock_guard lock(mutex_);
    std::shared_ptr<Connection>& slot = connections_[config.name];
    // Any differing field counts, even a timeout changed from 60 to 90. Moving out empties the
    // slot, so the next line fills it; an equal config keeps its connection, and `keys` goes
    // unused.
    if (slot && !(slot->config() == config)) replaced = std::move(slot);
    if (!slot) slot = std::make_shared<Connection>(config, &events, std::move(keys));
    connection = slot;
  }
  if (replaced) replaced->stop();
  // If this throws, the connection stays in the map and running() can try it again.
  connection->ensure_started();
  return connection;
}

std::shared_ptr<Connection> Servers::running(const std::string& name) {
  std::shared_ptr<Connection> connection;
  {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(name);
    if (it == connections_.end()) throw CommandError(unknown_server_text(name));
    connection = it->second;
  }
  connection->ensure_started();
  return connection;
}

void Servers::restart_later(const std::string& name) {
  std::shared_ptr<Connection> connection;
  {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(name);
    if (it == connections_.end()) return;
    connection = it->second;
  }
  // The entry stays in the map, which lets running() start it again.
  connection->stop();
}

void Servers::stop(const std::string& name) {
  std::shared_ptr<Connection> connection;
  {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(name);
    if (it == connections_.end()) return;
    connection = std::move(it->second);
    connections_.erase(it);
  }
  connection->stop();
}

json Servers::statuses() const {
  std::map<std::string, std::shared_ptr<Connection>> connections;
  {
    std::lock_guard lock(mutex_);
    connections = connections_;
  }
  json out = json::array();
  for (const auto& [name, connection] : connections) out.push_back(connection->status());
  return out;
}

void Servers::stop_all() {
  std::map<std::string, std::shared_ptr<Connection>> connections;
  {
    std::lock_guard lock(mutex_);
    // The map is left empty, so a second call finds nothing to stop.
    connections.swap(connections_);
  }
  // At once, so that the slowest server alone sets how long leaving takes.
  std::vector<std::thread> stops;
  for (auto& [name, connection] : connections) {
    stops.emplace_back([connection = connection] { connection->stop(); });
  }
  for (std::thread& stop : stops) stop.join();
}

Servers& servers() {
  static Servers* all = new Servers();  // never destroyed: the programs leave with _exit
  return *all;
}

}  // namespace tovira::mcp
