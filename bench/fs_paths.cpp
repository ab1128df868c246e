// Time the file tools take over long paths given by the model.
//
// Build and run:
//   cmake --build build/<folder> --target bench_fs_paths
//   build/<folder>/bench/bench_fs_paths [rounds]
//
// Times, as the median of a number of rounds (default 5): `fs_read` of a
// path of 4,000 components (refused for its length), `fs_read` of a missing
// path of 2,000 components (just under the system's 4,096 bytes), and
// `fs_write` of a file below 1,000 new folders (made one by one). Each should
// take milliseconds at most, growing in proportion to the path's length.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/files/file_service.hpp"
#include "core/host/command_error.hpp"

namespace fs = std::filesystem;

namespace {

std::string repeated(const std::string& part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

double median_ms(int rounds, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    try {
      work();
    } catch (const tovira::CommandError&) {
      // A refusal is the expected outcome for some paths; only time counts.
    }
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  fs::path root = fs::temp_directory_path() / ("tovira-bench-paths-" + std::to_string(getpid()));
  fs::path copies = root.string() + "-copias";
  fs::create_directories(root);
  std::string work = root.string();

  double overlong =
      median_ms(rounds, [&] { tovira::read_text_file(work, repeated("d/", 4'000) + "x.txt"); });
  double missing =
      median_ms(rounds, [&] { tovira::read_text_file(work, repeated("d/", 2'000) + "x.txt"); });
  int round = 0;
  double deep_write = median_ms(rounds, [&] {
    // Appended rather than "w" + ...: GCC 12 warns wrongly (-Wrestrict) on
    // that form in a release build.
    std::string top = "w";
    top += std::to_string(round++);
    top += '/';
    tovira::write_text_file(work, top + repeated("n/", 999) + "x.txt", "x", copies);
  });
  std::printf("fs_read, 4,000 components (refused): %8.3f ms\n", overlong);
  std::printf("fs_read, 2,000 components (missing): %8.3f ms\n", missing);
  std::printf("fs_write, 1,000 new folders:         %8.3f ms\n", deep_write);
  fs::remove_all(root);
  fs::remove_all(copies);
  return 0;
}
