#include "platform/processor_features.hpp"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace tovira::platform {

#if defined(__x86_64__)
namespace {

bool has_bit(unsigned word, int bit) {
  return ((word >> bit) & 1u) != 0;
}

// The extended state the system saves on a task switch (XCR0).
unsigned long long saved_state() {
  unsigned low = 0;
  unsigned high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<unsigned long long>(high) << 32) | low;
}

}  // namespace

bool runs_x86_64_v3() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  const bool sse42 = has_bit(ecx, 20), fma = has_bit(ecx, 12), osxsave = has_bit(ecx, 27);
  const bool avx = has_bit(ecx, 28), f16c = has_bit(ecx, 29);
  if (!(sse42 && fma && osxsave && avx && f16c)) return false;
  // AVX needs the system to save both the SSE and the AVX halves (bits 1, 2).
  if ((saved_state() & 0x6) != 0x6) return false;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return has_bit(ebx, 5) && has_bit(ebx, 8);  // AVX2, BMI2
}

#else

bool runs_x86_64_v3() {
  return false;
}

#endif

}  // namespace tovira::platform
