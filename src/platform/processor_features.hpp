#pragma once

namespace tovira::platform {

// Whether this processor and the system running it can execute code built
// for the x86-64-v3 level as far as the speech engine's fast build uses it:
// SSE4.2, AVX, AVX2, FMA, F16C and BMI2, with the system saving the wide
// registers across task switches. False on any other architecture.
bool runs_x86_64_v3();

}  // namespace tovira::platform
