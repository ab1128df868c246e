#pragma once
// What the native benchmarks measure a piece of work with: one run's time,
// and the median of several runs, which one slow round does not move.
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace bench {

inline double time_ms(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace bench
