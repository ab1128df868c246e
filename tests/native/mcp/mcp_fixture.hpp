#pragma once
#include <dirent.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/mcp/server_config.hpp"
#include "support/temp_dir.hpp"

namespace tovira::test {

// A reference server from npm (node_modules/@modelcontextprotocol/NAME), run
// by this machine's node over standard input and output.
inline mcp::ServerConfig reference_server(const std::string& name, const std::string& package,
                                          std::vector<std::string> args = {}) {
  mcp::ServerConfig config;
  config.name = name;
  config.command = "node";
  config.args = {std::string(TOVIRA_SOURCE_DIR) + "/node_modules/@modelcontextprotocol/" + package +
                 "/dist/index.js"};
  config.args.insert(config.args.end(), args.begin(), args.end());
  config.timeout = std::chrono::seconds(20);
  return config;
}

// The ids of the processes whose process group is `group`, read from /proc.
inline std::vector<pid_t> processes_in_group(pid_t group) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    size_t close_paren = text.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream fields(text.substr(close_paren + 2));
    std::string state;
    pid_t parent = 0, pgrp = 0;
    fields >> state >> parent >> pgrp;
    if (pgrp == group && state != "Z") found.push_back(std::stoi(entry->d_name));
  }
  closedir(proc);
  return found;
}

inline bool alive(pid_t pid) {
  return kill(pid, 0) == 0;
}

// Waits up to `limit` for the condition; whether it held.
template <typename Condition>
bool eventually(Condition&& condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The "PID PGID" a hostile server writes to $PIDFILE as it starts.
struct StartedAs {
  pid_t pid = -1;
  pid_t group = -1;
};

inline StartedAs read_pid_file(const std::filesystem::path& file) {
  StartedAs started;
  std::ifstream in(file);
  in >> started.pid >> started.group;
  return started;
}

}  // namespace tovira::test
