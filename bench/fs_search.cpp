// Search speed of the working-folder tool against grep.
//
// Build and run:
//   cmake --build build/<folder> --target bench_fs_search
//   build/<folder>/bench/bench_fs_search [rounds]
//
// Generates a tree of 6,000 text files (about 4 KB each, 60 folders) under the
// temporary folder, warms the page cache, then times `search_folder` and
// `grep -rniF` on the same tree and the same rare query, alternating, for a
// number of rounds (default 5). Prints the median of each, and their ratio
// (target: at most 1.5 times grep's time). The tree is removed afterwards.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/files/file_service.hpp"
#include "platform/process.hpp"
#include "timing.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 60;
constexpr int kFilesPerFolder = 100;
constexpr int kLinesPerFile = 80;
constexpr const char* kQuery = "Aguja_Rara";

const char* const kWords[] = {"árbol", "casa",  "Función", "return", "valor", "const",  "índice",
                              "datos", "Mundo", "lista",   "clave",  "texto", "número", "nodo"};

void generate_tree(const fs::path& root) {
  std::mt19937 random(42);
  for (int d = 0; d < kFolders; ++d) {
    fs::path folder = root / ("carpeta_" + std::to_string(d));
    fs::create_directories(folder);
    for (int f = 0; f < kFilesPerFolder; ++f) {
      std::string text;
      for (int line = 0; line < kLinesPerFile; ++line) {
        int words = 4 + static_cast<int>(random() % 8);
        for (int w = 0; w < words; ++w) {
          text += kWords[random() % std::size(kWords)];
          text += ' ';
        }
        // A few files hold the query, in a different case.
        if (f == 7 && line == 40 && d % 2 == 0) text += "aguja_rara";
        text += '\n';
      }
      std::ofstream(folder / ("archivo_" + std::to_string(f) + ".txt"), std::ios::binary) << text;
    }
  }
}

using bench::median;
using bench::time_ms;

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  fs::path root = fs::temp_directory_path() / ("tovira-bench-search-" + std::to_string(getpid()));
  generate_tree(root);

  std::size_t our_matches = 0, our_files = 0;
  auto ours = [&] {
    tovira::json record = tovira::search_folder(root.string(), kQuery);
    our_matches = record["matches"].size();
    our_files = record["files_scanned"];
  };
  std::size_t grep_lines = 0;
  auto grep = [&] {
    auto result = tovira::platform::run_program("grep", {"-rniF", kQuery, root.string()});
    grep_lines = static_cast<std::size_t>(std::count(result.out.begin(), result.out.end(), '\n'));
  };
  ours();  // warm the page cache
  grep();
  std::vector<double> our_times, grep_times;
  for (int i = 0; i < rounds; ++i) {
    our_times.push_back(time_ms(ours));
    grep_times.push_back(time_ms(grep));
  }
  fs::remove_all(root);

  const char* locale = std::getenv("LC_ALL") ? std::getenv("LC_ALL") : std::getenv("LANG");
  std::printf("tree: %d files, %d rounds, grep locale: %s\n", kFolders * kFilesPerFolder, rounds,
              locale ? locale : "(unset)");
  std::printf("fs_search: %8.1f ms median (%zu files scanned, %zu matches)\n", median(our_times),
              our_files, our_matches);
  std::printf("grep -rniF: %7.1f ms median (%zu matching lines)\n", median(grep_times), grep_lines);
  std::printf("ratio: %.2f x grep's time (target <= 1.5)\n",
              median(our_times) / median(grep_times));
  return 0;
}
