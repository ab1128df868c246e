/*
 * Checks how nvidia-smi output and meminfo text become figures, using fixed strings so that the
 * results do not depend on the machine's own card or memory.
 */
#include "core/probe/gpu_reading.hpp"

#include <gtest/gtest.h>

#include "platform/memory.hpp"

namespace tovira {
namespace {

json card(const char* name, std::uint64_t total, std::uint64_t used, json temp) {
  return json{{"name", name}, {"vram_total_mb", total}, {"vram_used_mb", used}, {"temp_c", temp}};
}

TEST(GpuReading, ReadsTheFirstLineOfNvidiaSmiOutput) {
  // Only the total is essential. An unusable used figure becomes 0, as 2^64 does for not fitting
  // in 64 bits, and an unreadable temperature becomes null. Temperatures are rounded and kept
  // within 32 unsigned bits: 46.5 gives 47, -3.7 gives 0 and 1e20 gives 4294967295.
  const std::pair<const char*, json> cases[] = {
      {"NVIDIA GeForce RTX 3060, 12288, 1043, 47\n",
       card("NVIDIA GeForce RTX 3060", 12288, 1043, 47)},
      {"RTX 4090, 24564, 500, [N/A]\n", card("RTX 4090", 24564, 500, nullptr)},
      {"RTX 4090, 24564, 500, 46.5", card("RTX 4090", 24564, 500, 47)},
      {"A, 100, 1, 2\r\nB, 200, 3, 4\n", card("A", 100, 1, 2)},
      {"  T4 , +8192 , mucho", card("T4", 8192, 0, nullptr)},
      {"T4, 8192", card("T4", 8192, 0, nullptr)},
      {"T4, 8192, , ", card("T4", 8192, 0, nullptr)},
      {"T4, 8192, -5, -3.7", card("T4", 8192, 0, 0)},
      {", 8192, 18446744073709551615, 1e20", card("", 8192, UINT64_MAX, 4294967295u)},
      {"T4, 8192, 18446744073709551616, nan", card("T4", 8192, 0, 0)},
      {"T4, 8192, 1, 0x1A", card("T4", 8192, 1, nullptr)},
      {"T4, 8192, 1, 2.5e1", card("T4", 8192, 1, 25)},
      {"T4, 8192, 1, -0.5", card("T4", 8192, 1, 0)},
  };
  for (const auto& [output, expected] : cases) {
    EXPECT_EQ(gpu_from_output(output), expected) << output;
  }
}

TEST(GpuReading, GivesNoCardWithoutAUsableTotalMemory) {
  // A unit, a minus or a doubled plus spoils the total. A leading blank line does too, since later
  // lines are not tried.
  for (const char* output :
       {"", "\n", "Solo un nombre\n", "T4, , 1, 2", "T4, 8 GB, 1, 2", "T4, +, 1", "T4, ++8, 1",
        "T4, -8, 1", "T4, 18446744073709551616", "\nT4, 8192, 1, 2"}) {
    EXPECT_EQ(gpu_from_output(output), nullptr) << output;
  }
}

TEST(MemoryStatus, ReadsTotalAndAvailableFromMeminfo) {
  platform::MemoryStatus status = platform::parse_meminfo(
      "MemTotal:       16777216 kB\nMemFree:          100 kB\nMemAvailable:    8388608 kB\n");
  // The kB in the text are units of 1024 bytes: 16777216 * 1024 = 17179869184.
  EXPECT_EQ(status.total_bytes, 17179869184u);
  EXPECT_EQ(status.available_bytes, 8589934592u);

  // SwapMemTotal contains the wanted key but must not match it, and a value that is not a number
  // leaves 0.
  status = platform::parse_meminfo("SwapMemTotal: 5 kB\nMemTotal: basura\n");
  EXPECT_EQ(status.total_bytes, 0u);
  EXPECT_EQ(status.available_bytes, 0u);
}

}  // namespace
}  // namespace tovira
