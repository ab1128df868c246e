// Speed of the search in every stored message against grep.
//
// Build and run:
//   cmake --build build/<folder> --target bench_sessions_search
//   build/<folder>/bench/bench_sessions_search [rounds]
//
// Writes 1,000 session documents of 50 messages each (about 60 MB, as the
// store writes them) into a data directory under the temporary folder,
// warms the page cache, then times `search_messages` and `grep -rniF` over
// the same documents for a rare word (in three conversations, written there
// with an accent; grep, which folds case only, finds none of them, and is
// given the same plain query because it runs fastest so) and a common one,
// alternating, for a number of rounds (default 5). Prints the median of
// each and their ratio (target: at most 1.5 times grep's time). The folder is
// removed afterwards.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/json/json.hpp"
#include "core/sessions/message_search.hpp"
#include "platform/process.hpp"
#include "timing.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kSessions = 1000;
constexpr int kMessages = 50;
constexpr int kWordsPerMessage = 150;

const char* const kWords[] = {"árbol",  "casa",   "Función", "return", "valor",      "const",
                              "índice", "datos",  "Mundo",   "lista",  "clave",      "texto",
                              "número", "nodo",   "canción", "según",  "también",    "después",
                              "cómo",   "página", "año",     "niño",   "explicación"};

std::string message_text(std::mt19937& random, int words) {
  std::string text;
  for (int w = 0; w < words; ++w) {
    text += kWords[random() % std::size(kWords)];
    text += (w % 17 == 16) ? "\n" : " ";
  }
  return text;
}

std::uintmax_t generate(const fs::path& data_dir) {
  std::mt19937 random(42);
  fs::create_directories(data_dir / "sesiones");
  tovira::json index = tovira::json::array();
  std::uintmax_t bytes = 0;
  for (int s = 0; s < kSessions; ++s) {
    tovira::json messages = tovira::json::array();
    for (int m = 0; m < kMessages; ++m) {
      std::string text = message_text(random, kWordsPerMessage);
      // Three conversations hold the rare word, written another way.
      if (m == 31 && s % 333 == 100) text += " la Agujá_Rara escondida";
      if (m % 2 == 0) {
        messages.push_back(
            {{"role", "user"}, {"content", text}, {"images", tovira::json::array()}});
      } else {
        messages.push_back({{"role", "assistant"},
                            {"content", text},
                            {"thinking", message_text(random, 20)},
                            {"model", "llama3.2"}});
      }
    }
    std::string id = "s" + std::to_string(s);
    tovira::json doc = {{"id", id},
                        {"title", "Conversación " + std::to_string(s)},
                        {"model", "llama3.2"},
                        {"updated", 1'700'000'000'000 + s},
                        {"messages", messages}};
    std::string text = doc.dump();
    bytes += text.size();
    std::ofstream(data_dir / "sesiones" / (id + ".json"), std::ios::binary) << text;
    index.insert(index.begin(), {{"id", id}, {"updated", 1'700'000'000'000 + s}});
  }
  std::ofstream(data_dir / "indice.json", std::ios::binary) << index.dump();
  return bytes;
}

using bench::median;
using bench::time_ms;

void compare(const fs::path& data_dir, const char* query, const char* grep_query, int rounds) {
  tovira::SessionPaths paths(data_dir);
  std::size_t our_matches = 0;
  bool more = false;
  auto ours = [&] {
    tovira::json answer = tovira::search_messages(paths, query, 200, nullptr);
    our_matches = answer["matches"].size();
    more = answer["more"];
  };
  std::size_t grep_lines = 0;
  auto grep = [&] {
    auto result = tovira::platform::run_program(
        "grep", {"-rniF", grep_query, (data_dir / "sesiones").string()});
    grep_lines = static_cast<std::size_t>(std::count(result.out.begin(), result.out.end(), '\n'));
  };
  ours();
  grep();
  std::vector<double> our_times, grep_times;
  for (int i = 0; i < rounds; ++i) {
    our_times.push_back(time_ms(ours));
    grep_times.push_back(time_ms(grep));
  }
  std::printf("query \"%s\" (grep: \"%s\"):\n", query, grep_query);
  std::printf("  sessions_search: %8.1f ms median (%zu matches%s)\n", median(our_times),
              our_matches, more ? ", more past the limit" : "");
  std::printf("  grep -rniF:      %8.1f ms median (%zu matching lines)\n", median(grep_times),
              grep_lines);
  std::printf("  ratio: %.2f x grep's time (target <= 1.5)\n",
              median(our_times) / median(grep_times));
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  fs::path data_dir =
      fs::temp_directory_path() / ("tovira-bench-sessions-" + std::to_string(getpid()));
  std::uintmax_t bytes = generate(data_dir);
  const char* locale = std::getenv("LC_ALL") ? std::getenv("LC_ALL") : std::getenv("LANG");
  std::printf("%d sessions of %d messages, %.1f MB, %d rounds, %u processors, grep locale: %s\n",
              kSessions, kMessages, static_cast<double>(bytes) / 1e6, rounds,
              std::thread::hardware_concurrency(), locale ? locale : "(unset)");
  compare(data_dir, "aguja_rara", "aguja_rara", rounds);
  compare(data_dir, "canción", "canción", rounds);
  fs::remove_all(data_dir);
  return 0;
}
