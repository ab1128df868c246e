// The speech engine as shipped — the build the engine search picks on this
// processor (x86-64-v3 where it runs, else the x86-64 baseline) and the
// baseline itself — against the same whisper.cpp built for this processor
// (-march=native).
//
// Build and run:
//   cmake --build build/<folder> --target bench_whisper_engine whisper-engine-native
//   build/<folder>/bench/bench_whisper_engine [rounds] [threads]
//
// No real speech model can be had without downloading one, so the model is
// synthetic: the shape of whisper's "base" (512 wide, 8 heads, 6 layers in
// encoder and decoder, 51865 tokens) with zero weights, made by the tests'
// model writer. Its computing cost per 30 s audio window is that of the real
// base model (the arithmetic does not depend on the values); its decoder
// stops after one token, where real speech decodes a few dozen, so the
// figure is mostly the encoder's, the larger part of a short dictation.
// Times, for each engine, the median of `rounds` (default 3) transcriptions
// with `threads` threads (default: as many as Tovira gives the engine here)
// of a 10 s 16 kHz WAV with Tovira's own arguments, and the median start-up
// of `--help`. Prints both and the ratios native / picked (target: at least
// 0.8 for transcription) and native / baseline.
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

#include "core/voice/engine_search.hpp"
#include "core/voice/transcribe.hpp"
#include "platform/process.hpp"
#include "platform/processor_features.hpp"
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
  const std::string baseline = TOVIRA_ENGINE;
  const std::string native = TOVIRA_ENGINE_NATIVE;
  // The build folder, whose lib/tovira holds the shipped builds.
  fs::path build = fs::path(baseline).parent_path().parent_path().parent_path();
  const std::string picked =
      tovira::find_bundled_engine(build, tovira::platform::runs_x86_64_v3()).value_or("").string();
  for (const std::string& engine : {baseline, picked, native}) {
    if (engine.empty() || !fs::exists(engine)) {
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
  unsigned threads = argc > 2 ? static_cast<unsigned>(std::max(1, std::atoi(argv[2])))
                              : tovira::engine_threads(tovira::available_processors());
  std::vector<std::string> args{"-nt", "-np",
                                "-l",  "es",
                                "-t",  std::to_string(threads),
                                "-m",  (work / "model.bin").string(),
                                "-f",  (work / "audio.wav").string()};

  Figures b = measure(baseline, args, rounds);
  Figures p = measure(picked, args, rounds);
  Figures n = measure(native, args, rounds);
  fs::remove_all(work);

  std::printf("synthetic base-shaped model, 10 s WAV, %u threads, median of %d\n", threads, rounds);
  std::printf("picked: %s\n", picked.c_str());
  std::printf("%-20s %12s %12s %12s\n", "", "baseline", "picked", "native");
  std::printf("%-20s %9.1f ms %9.1f ms %9.1f ms\n", "start-up (--help)", b.help * 1e3, p.help * 1e3,
              n.help * 1e3);
  std::printf("%-20s %9.1f ms %9.1f ms %9.1f ms\n", "transcription", b.transcribe * 1e3,
              p.transcribe * 1e3, n.transcribe * 1e3);
  std::printf("speed of picked relative to native (native time / picked time): %.2f\n",
              n.transcribe / p.transcribe);
  std::printf("speed of baseline relative to native (native time / baseline time): %.2f\n",
              n.transcribe / b.transcribe);
  return 0;
}
