#pragma once
#include "core/json/json.hpp"

namespace tovira {

// Measures the first NVIDIA card (through nvidia-smi on PATH), the physical
// memory and the processors available to this process. Waits for
// nvidia-smi, so it must not run on the window thread.
json measure_hardware();

// The reading given when the measurement cannot run at all.
json fallback_reading();

}  // namespace tovira
