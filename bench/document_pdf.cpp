// Text extraction of a long PDF against poppler's own pdftotext.
//
// Build and run:
//   cmake --build build/<folder> --target bench_document_pdf
//   build/<folder>/bench/bench_document_pdf [rounds]
//
// Generates a 300-page PDF (40 lines of text a page) under the temporary
// folder, then times the document reader (in this process, from the file's
// bytes to the answer the page receives, as doc_pick does) and `pdftotext`
// (poppler-utils, writing to a file, process start included) on the same
// file, alternating, for a number of rounds (default 5). Prints the median
// of each, the characters each produced, and their ratio (target: at most
// 1.2 times pdftotext's time).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/documents/document.hpp"
#include "core/documents/extract.hpp"
#include "platform/process.hpp"
#include "support/pdf_maker.hpp"
#include "timing.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kPages = 300;

double seconds_of(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

using bench::median;

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  fs::path folder = fs::temp_directory_path() / ("tovira-bench-pdf-" + std::to_string(getpid()));
  fs::create_directories(folder);
  std::vector<tovira::test::PdfPage> pages;
  for (int i = 1; i <= kPages; ++i) pages.push_back(tovira::test::text_page(i, 40));
  fs::path pdf = folder / "largo.pdf";
  std::ofstream(pdf, std::ios::binary) << tovira::test::make_pdf(pages);

  std::vector<double> ours, theirs;
  unsigned long long our_chars = 0;
  std::string failure;
  for (int round = 0; round < rounds && failure.empty(); ++round) {
    ours.push_back(seconds_of([&] {
      std::string bytes = read_all(pdf);
      tovira::documents::Progress progress;
      auto doc = tovira::documents::extract(bytes, "largo.pdf", {}, progress);
      our_chars =
          tovira::documents::document_json(doc, "largo.pdf", bytes.size())["counts"]["chars"];
    }));
    theirs.push_back(seconds_of([&] {
      auto result =
          tovira::platform::run_program("pdftotext", {pdf.string(), (folder / "out.txt").string()});
      if (!result.started || result.exit_code != 0)
        failure = "pdftotext: " + result.start_error + result.err;
    }));
  }
  unsigned long long their_bytes =
      fs::exists(folder / "out.txt") ? fs::file_size(folder / "out.txt") : 0;
  fs::remove_all(folder);
  if (!failure.empty()) {
    std::fprintf(stderr, "%s (install poppler-utils)\n", failure.c_str());
    return 1;
  }
  double a = median(ours), b = median(theirs);
  std::printf("PDF of %d pages, %d rounds (median)\n", kPages, rounds);
  std::printf("  documents::extract  %8.1f ms  %llu characters\n", a * 1000, our_chars);
  std::printf("  pdftotext           %8.1f ms  %llu bytes of text\n", b * 1000, their_bytes);
  std::printf("  ratio               %8.2f  (target <= 1.20)\n", a / b);
  return 0;
}
