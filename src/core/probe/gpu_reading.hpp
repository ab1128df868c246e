#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json/json.hpp"

namespace tovira {

// The arguments that make nvidia-smi print one CSV line per card: name,
// total memory, used memory (MiB) and core temperature (°C).
inline constexpr const char* kGpuQueryArgument =
    "--query-gpu=name,memory.total,memory.used,temperature.gpu";
inline constexpr const char* kGpuFormatArgument = "--format=csv,noheader,nounits";

// Digits only, one optional leading "+", no overflow past 64 bits.
std::optional<std::uint64_t> parse_unsigned_piece(std::string_view piece);

// A decimal floating-point number rounded half away from zero and clamped
// to 0..4294967295 ("not a number" gives 0); nothing when it does not parse.
std::optional<std::uint32_t> parse_temperature_piece(std::string_view piece);

// The `gpu` object from nvidia-smi's standard output (first line only), or
// null when that line has no usable total memory.
json gpu_from_output(std::string_view output);

}  // namespace tovira
