// The speech engine as shipped (the x86-64 baseline, portable) against the
// same whisper.cpp built for this processor (-march=native).
//
// Build and run:
//   cmake --build build/<folder> --target bench_whisper_engine whisper-engine-native
//   build/<folder>/bench/bench_whisper_engine [rounds]
//
// No real speech model can be had without downloading one, so the model is
// synthetic: the shape of whisper's "base" (512 wide, 8 heads, 6 layers in
// encoder and decoder, 51865 tokens) with zero weights, made by the tests'
// model writer. Its computing cost per 30 s audio window is that of the real
// base model (the arithmetic does not depend on the values); its decoder
// stops after one token, where real speech decodes a few dozen, so the
// figure is mostly the encoder's, the larger part of a short dictation.
// Times, for each engine, the median of `rounds` (default 3) transcriptions
// of a 10 s 16 kHz WAV with Tovira's own arguments, and the median start-up
// of `--help`. Prints both and the ratio native / portable (target: at
// least 0.8 for transcription).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/voice/transcribe.hpp"
#include "platform/process.hpp"
#include "tiny_model.hpp"

namespace fs = std::filesystem;

namespace {

double median_seconds(int rounds, const std::function<void()>& run) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

struct Figures {
  double help = 0;
  double transcribe = 0;
};

Figures measure(const std::string& engine, const std::vector<std::string>& args, int rounds) {
  Figures figures;
  figures.help = median_seconds(10, [&] { tovira::platform::run_program(engine, {"--help"}); });
  figures.transcribe = median_seconds(rounds, [&] {
    auto result = tovira::platform::run_program(engine, args);
    if (!result.started || result.exit_code != 0 || result.out.empty()) {
      std::fprintf(stderr, "%s failed: %s%s\n", engine.c_str(), result.start_error.c_str(),
                   result.err.c_str());
      std::exit(1);
    }
  });
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string portable = TOVIRA_ENGINE;
  const std::string native = TOVIRA_ENGINE_NATIVE;
  for (const std::string& engine : {portable, native}) {
    if (!fs::exists(engine)) {
      std::fprintf(stderr,
                   "missing %s: build the targets whisper-engine and whisper-engine-native\n",
                   engine.c_str());
      return 1;
    }
  }
  fs::path work = fs::temp_directory_path() / ("tovira-bench-whisper-" + std::to_string(getpid()));
  fs::create_directories(work);
  write(work / "model.bin", tovira::test::tiny_whisper_model({512, 8, 6}));
  write(work / "audio.wav", tovira::test::wav_16k_mono(tovira::test::tone_16k(10.0)));
  unsigned threads = tovira::engine_threads(tovira::available_processors());
  std::vector<std::string> args{"-nt", "-np",
                                "-l",  "es",
                                "-t",  std::to_string(threads),
                                "-m",  (work / "model.bin").string(),
                                "-f",  (work / "audio.wav").string()};

  Figures p = measure(portable, args, rounds);
  Figures n = measure(native, args, rounds);
  fs::remove_all(work);

  std::printf("synthetic base-shaped model, 10 s WAV, %u threads, median of %d\n", threads, rounds);
  std::printf("%-34s %10s %10s\n", "", "portable", "native");
  std::printf("%-34s %9.1f ms %7.1f ms\n", "start-up (--help)", p.help * 1e3, n.help * 1e3);
  std::printf("%-34s %9.1f ms %7.1f ms\n", "transcription", p.transcribe * 1e3, n.transcribe * 1e3);
  std::printf("speed of portable relative to native (native time / portable time): %.2f\n",
              n.transcribe / p.transcribe);
  return 0;
}
