// Round trip of a trivial tools/call (the reference "everything" server's
// echo) and the time from starting the server to its first tool list:
// Tovira's client against the reference TypeScript SDK client on the same
// server, run side by side. A ratio below 1.0 means Tovira is faster.
//
// How to run (from the source folder, after `npm ci`):
//   cmake --build build/<dir> --target bench_mcp_round_trip
//   build/<dir>/bench/bench_mcp_round_trip [calls]
// Default: 300 calls, start-up timed over 3 runs each.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/mcp/connection.hpp"
#include "platform/process.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStarts = 3;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string server_script() {
  return std::string(TOVIRA_SOURCE_DIR) +
         "/node_modules/@modelcontextprotocol/server-everything/dist/index.js";
}

tovira::mcp::ServerConfig everything() {
  tovira::mcp::ServerConfig config;
  config.name = "todo";
  config.command = "node";
  config.args = {server_script(), "stdio"};
  return config;
}

struct Figures {
  double start_ms = 0;
  double call_ms = 0;
};

Figures ours(int calls) {
  Figures f;
  for (int i = 0; i < kStarts; ++i) {
    tovira::mcp::Connection server(everything(), nullptr);
    auto begun = Clock::now();
    server.ensure_started();
    f.start_ms += ms_since(begun) / kStarts;
  }
  tovira::mcp::Connection server(everything(), nullptr);
  server.ensure_started();
  tovira::mcp::RequestOptions options;
  server.call("echo", {{"message", "calentando"}}, options);
  auto begun = Clock::now();
  for (int i = 0; i < calls; ++i) {
    server.call("echo", {{"message", "hola " + std::to_string(i)}}, options);
  }
  f.call_ms = ms_since(begun) / calls;
  return f;
}

Figures theirs(int calls) {
  Figures f;
  for (int i = 0; i < kStarts; ++i) {
    auto run = tovira::platform::run_program(
        "node", {std::string(TOVIRA_SOURCE_DIR) + "/bench/mcp_sdk_client.mjs", server_script(),
                 std::to_string(i + 1 == kStarts ? calls : 1)});
    tovira::json figures = tovira::json::parse(run.out, nullptr, false);
    if (!figures.is_object()) {
      std::fprintf(stderr, "the SDK client failed: %s\n", run.err.c_str());
      std::exit(1);
    }
    f.start_ms += figures["startMs"].get<double>() / kStarts;
    if (i + 1 == kStarts) f.call_ms = figures["callMs"].get<double>();
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int calls = argc > 1 ? std::atoi(argv[1]) : 300;
  Figures tovira = ours(calls);
  Figures sdk = theirs(calls);
  std::printf("tools/call round trip (%d echo calls, everything server over stdio)\n", calls);
  std::printf("  Tovira      %8.3f ms/call\n", tovira.call_ms);
  std::printf("  SDK (node)  %8.3f ms/call\n", sdk.call_ms);
  std::printf("  ratio       %8.2f\n", tovira.call_ms / sdk.call_ms);
  std::printf("start-up to the first tool list (mean of %d)\n", kStarts);
  std::printf("  Tovira      %8.1f ms\n", tovira.start_ms);
  std::printf("  SDK (node)  %8.1f ms\n", sdk.start_ms);
  std::printf("  ratio       %8.2f\n", tovira.start_ms / sdk.start_ms);
  return 0;
}
