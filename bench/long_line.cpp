// Time to take in one line that never ends, handed over in 16 KB chunks as
// the HTTP client delivers them, and then the end of the body: for the Ollama
// stream reader (which tries the unfinished line as a last record) and for
// the cloud event-stream reader (which drops it). The figures must grow in
// proportion to the line's size; a reader that rescans or recopies what it
// holds on every chunk grows with its square instead.
//
// How to run:
//   cmake --build build/<dir> --target bench_long_line
//   build/<dir>/bench/bench_long_line [megabytes]
// Default: 10 MB, also timed at twice and four times that size.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/cloud/event_stream.hpp"
#include "core/ollama/stream_reader.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kChunk = 16384;

class CountingSink : public tovira::EventSink {
 public:
  void emit(const std::string&, const tovira::json&) override { ++events; }
  void emit_compact(const std::string&, std::string_view) override { ++events; }
  void emit_compact_lines(const std::string&, std::string_view) override { ++events; }
  long events = 0;
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One unfinished record: an object whose string never closes.
std::string unended_line(size_t bytes, const char* prefix) {
  std::string line = prefix;
  line.append(bytes - line.size(), 'x');
  return line;
}

double ollama_ms(const std::string& line) {
  CountingSink sink;
  auto start = Clock::now();
  tovira::StreamReader reader(sink, "bench");
  for (size_t at = 0; at < line.size(); at += kChunk) reader.on_chunk(line.substr(at, kChunk));
  reader.finish();
  double ms = ms_since(start);
  if (sink.events != 1) std::fprintf(stderr, "unexpected events: %ld\n", sink.events);
  return ms;
}

double cloud_ms(const std::string& line) {
  long events = 0;
  auto start = Clock::now();
  tovira::EventStreamReader reader;
  for (size_t at = 0; at < line.size(); at += kChunk)
    reader.feed(line.substr(at, kChunk), [&](std::string_view) { ++events; });
  double ms = ms_since(start);
  if (events != 0) std::fprintf(stderr, "unexpected events: %ld\n", events);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10;
  std::printf("%10s %14s %14s\n", "size MB", "ollama ms", "cloud ms");
  for (size_t factor : {1, 2, 4}) {
    size_t bytes = megabytes * factor << 20;
    double ollama = ollama_ms(unended_line(bytes, "{\"t\":\""));
    double cloud = cloud_ms(unended_line(bytes, "data: {\"t\":\""));
    std::printf("%10zu %14.1f %14.1f\n", megabytes * factor, ollama, cloud);
  }
  return 0;
}
