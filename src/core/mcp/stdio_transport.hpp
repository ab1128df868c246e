#pragma once
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "core/mcp/output_tail.hpp"
#include "core/mcp/server_config.hpp"
#include "core/mcp/transport.hpp"
#include "platform/child_process.hpp"
#include "platform/unique_fd.hpp"

namespace tovira::mcp {

// A server run as a child program: messages one a line on its standard input
// and output, its standard error kept as an OutputTail. One thread starts
// the program (so that the parent-death signal lasts as long as the
// connection), reads both outputs and ends the program's whole process group
// when the connection ends, whichever side ends it.
class StdioTransport : public Transport {
 public:
  explicit StdioTransport(platform::ChildSpec spec) : spec_(std::move(spec)) {}
  ~StdioTransport() override { close(); }

  void open(TransportListener listener) override;
  void send(const std::string& line) override;
  void close() override;
  std::vector<std::string> diagnostics() const override { return tail_.lines(); }

 private:
  void run(std::promise<std::string>& started);
  // Reads until the program's output ends, a line breaks the rules, or close()
  // wakes us; the reason the connection ended, or empty after close().
  std::string pump();
  void drain_errors();

  platform::ChildSpec spec_;
  TransportListener listener_;
  OutputTail tail_;
  platform::Child child_;  // owned by the thread once it runs
  int child_in_ = -1;
  std::mutex send_mutex_;
  platform::UniqueFd wake_read_, wake_write_;
  std::atomic<bool> closing_{false};
  std::thread thread_;
};

}  // namespace tovira::mcp
