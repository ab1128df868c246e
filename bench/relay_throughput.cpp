// Throughput and added latency of the Ollama stream relay, measured through a
// real tovira-bridge process and, side by side in the same run, against
// `curl -N` reading the same NDJSON stream from the same loopback server.
//
// How to run (needs `curl` on PATH):
//   cmake --build build/<dir> --target tovira-bridge bench_relay_throughput
//   build/<dir>/bench/bench_relay_throughput [records] [paced_records] [rounds]
// Defaults: 100000 records as fast as the server can send them, 2000 records
// paced 500 µs apart for latency, 3 rounds of each reader, alternating.
//
// Throughput: records / (time the last record reached the reader - time the
// server got the request), so process start-up is left out of both. Latency:
// the server stamps every paced record with its send time (steady clock of
// this process, which also does the reading); the reader subtracts it from
// the time it read the line. "Added" is the bridge's median minus curl's.
// Targets: bridge >= 0.8 of curl's records/s; added median < 1 ms.
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/ollama/stream_reader.hpp"
#include "timing.hpp"

namespace {

using Clock = std::chrono::steady_clock;

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

std::string record(long long index, long long stamp) {
  return "{\"model\":\"bench\",\"created_at\":\"2024-05-01T10:00:00Z\",\"message\":{\"role\":"
         "\"assistant\",\"content\":\"tok\"},\"done\":false,\"i\":" +
         std::to_string(index) + ",\"t\":" + std::to_string(stamp) + "}\n";
}

const std::string kLastRecord = "{\"model\":\"bench\",\"done\":true,\"eval_count\":1}\n";

// The loopback server: /fast sends `count` records in 64 KB writes, /paced
// sends them one by one, each stamped just before it is written.
class BenchServer {
 public:
  std::atomic<long long> request_ns{0};
  long long fast_count = 100000;
  long long paced_count = 2000;
  std::chrono::microseconds pace{500};

  BenchServer() {
    server_.Post("/fast", [this](const httplib::Request&, httplib::Response& res) {
      request_ns = now_ns();
      res.set_chunked_content_provider(
          "application/x-ndjson", [this](size_t, httplib::DataSink& s) { return send_fast(s); });
    });
    server_.Post("/paced", [this](const httplib::Request&, httplib::Response& res) {
      request_ns = now_ns();
      res.set_chunked_content_provider(
          "application/x-ndjson", [this](size_t, httplib::DataSink& s) { return send_paced(s); });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~BenchServer() {
    server_.stop();
    thread_.join();
  }
  std::string url(const char* path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  bool send_fast(httplib::DataSink& sink) {
    std::string batch;
    for (long long i = 0; i < fast_count; ++i) {
      batch += record(i, now_ns());
      if (batch.size() >= 65536 && !flush(sink, batch)) return false;
    }
    batch += kLastRecord;
    if (!flush(sink, batch)) return false;
    sink.done();
    return true;
  }
  bool send_paced(httplib::DataSink& sink) {
    for (long long i = 0; i < paced_count; ++i) {
      std::this_thread::sleep_for(pace);
      std::string one = record(i, now_ns());
      if (!sink.write(one.data(), one.size())) return false;
    }
    if (!sink.write(kLastRecord.data(), kLastRecord.size())) return false;
    sink.done();
    return true;
  }
  static bool flush(httplib::DataSink& sink, std::string& batch) {
    bool ok = sink.write(batch.data(), batch.size());
    batch.clear();
    return ok;
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// A child process with its standard output (and optionally input) on pipes.
struct Child {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
};

Child spawn(std::vector<std::string> args, bool with_input) {
  int to_child[2], from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) std::abort();
  Child child;
  child.pid = fork();
  if (child.pid == 0) {
    dup2(with_input ? to_child[0] : open("/dev/null", 0), 0);
    dup2(from_child[1], 1);
    close(to_child[1]);
    close(from_child[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  if (with_input) child.in = to_child[1];
  if (!with_input) close(to_child[1]);
  child.out = from_child[0];
  return child;
}

void finish(Child& child) {
  if (child.in >= 0) close(child.in);
  close(child.out);
  kill(child.pid, SIGTERM);
  waitpid(child.pid, nullptr, 0);
}

void send_line(int fd, const std::string& line) {
  std::string text = line + "\n";
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
}

struct Reading {
  long long records = 0;
  long long last_ns = 0;
  std::vector<long long> latencies_ns;
};

// Reads lines until `is_end` says so (or the output ends); every line with a
// "t": stamp is one record.
template <typename IsEnd>
Reading read_records(int fd, IsEnd is_end) {
  Reading reading;
  std::string buffer;
  char chunk[1 << 16];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return reading;
    long long arrived = now_ns();
    buffer.append(chunk, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t nl; (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1) {
      std::string_view line(buffer.data() + start, nl - start);
      if (size_t at = line.find("\"t\":"); at != std::string_view::npos) {
        ++reading.records;
        reading.last_ns = arrived;
        reading.latencies_ns.push_back(arrived - std::atoll(line.data() + at + 4));
      }
      if (is_end(line)) return reading;
    }
    buffer.erase(0, start);
  }
}

Reading through_curl(const std::string& url) {
  Child curl = spawn(
      {"curl", "-N", "-s", "-X", "POST", "-H", "Content-Type: application/json", "-d", "{}", url},
      false);
  Reading reading = read_records(curl.out, [](std::string_view) { return false; });
  finish(curl);
  return reading;
}

Reading through_bridge(Child& bridge, const std::string& host, const std::string& path, int call) {
  send_line(bridge.in, "{\"call\":" + std::to_string(call) +
                           ",\"cmd\":\"stream\",\"args\":{\"host\":\"" + host +
                           "\",\"id\":\"b\",\"path\":\"" + path + "\",\"body\":{}}}");
  return read_records(bridge.out,
                      [](std::string_view line) { return line.rfind("{\"call\":", 0) == 0; });
}

double rate(const Reading& r, long long start_ns) {
  return static_cast<double>(r.records) / (static_cast<double>(r.last_ns - start_ns) / 1e9);
}

double median_ms(std::vector<long long> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return static_cast<double>(v[v.size() / 2]) / 1e6;
}

double p99_ms(std::vector<long long> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return static_cast<double>(v[v.size() * 99 / 100]) / 1e6;
}

using bench::median;

// Counts payloads and their bytes, serializing those that come as values;
// stream records come as text, already in the form the bridge writes.
class SerializingSink : public tovira::EventSink {
 public:
  long long records = 0;
  size_t bytes = 0;
  void emit(const std::string&, const tovira::json& payload) override {
    bytes += tovira::to_compact(payload).size();
    ++records;
  }
  void emit_compact(const std::string&, std::string_view payload) override {
    bytes += payload.size();
    ++records;
  }
  void emit_compact_lines(const std::string&, std::string_view payloads) override {
    bytes += payloads.size();
    records += std::count(payloads.begin(), payloads.end(), '\n');
  }
};

// The relay's own work per record (line cutting, parsing, the event and its
// serialization) in this process, without sockets, pipes or a second process.
double in_process_rate(long long count) {
  std::string body;
  for (long long i = 0; i < count; ++i) body += record(i, 0);
  SerializingSink sink;
  tovira::StreamReader reader(sink, "b");
  auto start = Clock::now();
  for (size_t at = 0; at < body.size(); at += 16384) {
    reader.on_chunk(std::string_view(body).substr(at, 16384));
  }
  reader.finish();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(sink.records - 1) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  BenchServer server;
  if (argc > 1) server.fast_count = std::atoll(argv[1]);
  if (argc > 2) server.paced_count = std::atoll(argv[2]);
  int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  std::string host = server.url("");

  Child bridge = spawn({TOVIRA_BRIDGE_PATH}, true);
  send_line(bridge.in, "{\"call\":0,\"cmd\":\"cancel\",\"args\":{\"id\":\"calentar\"}}");
  read_records(bridge.out, [](std::string_view line) { return line.rfind("{\"call\":0", 0) == 0; });

  std::vector<double> curl_rates, bridge_rates;
  int call = 1;
  for (int round = 0; round < rounds; ++round) {
    Reading c = through_curl(server.url("/fast"));
    curl_rates.push_back(rate(c, server.request_ns));
    Reading b = through_bridge(bridge, host, "/fast", call++);
    bridge_rates.push_back(rate(b, server.request_ns));
    std::printf("round %d: curl %lld records %.0f/s | bridge %lld records %.0f/s\n", round + 1,
                c.records, curl_rates.back(), b.records, bridge_rates.back());
  }
  Reading c = through_curl(server.url("/paced"));
  Reading b = through_bridge(bridge, host, "/paced", call++);
  finish(bridge);

  double curl_rate = median(curl_rates), bridge_rate = median(bridge_rates);
  std::printf("\nthroughput (%lld records, median of %d rounds)\n", server.fast_count, rounds);
  std::printf("  curl -N        %12.0f records/s\n", curl_rate);
  std::printf("  tovira-bridge  %12.0f records/s\n", bridge_rate);
  std::printf("  ratio          %12.2f (target >= 0.80)\n", bridge_rate / curl_rate);
  std::printf("  relay alone    %12.0f records/s (in process: cut, parse, event, serialize)\n",
              in_process_rate(server.fast_count));
  std::printf("\nlatency (%lld records, %lld us apart): server send -> reader\n",
              server.paced_count, static_cast<long long>(server.pace.count()));
  std::printf("  curl -N        median %.3f ms  p99 %.3f ms  (%lld records)\n",
              median_ms(c.latencies_ns), p99_ms(c.latencies_ns), c.records);
  std::printf("  tovira-bridge  median %.3f ms  p99 %.3f ms  (%lld records)\n",
              median_ms(b.latencies_ns), p99_ms(b.latencies_ns), b.records);
  std::printf("  added median   %.3f ms (target < 1 ms)\n",
              median_ms(b.latencies_ns) - median_ms(c.latencies_ns));
  return 0;
}
