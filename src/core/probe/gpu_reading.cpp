/*
 * Turns the CSV text of nvidia-smi into a JSON object for one card. gpu_from_output takes the
 * first line, splits it at the commas and parses the pieces by position. Only the total memory is
 * required: used memory falls back to 0 and temperature to null. The pieces are views into the
 * output, so that text must outlive them.
 */
#include "core/probe/gpu_reading.hpp"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace tovira {
namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

std::vector<std::string_view> split_pieces(std::string_view line) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (;;) {
    size_t comma = line.find(',', start);
    // After the last comma, comma is npos and the length exceeds what is left, so substr takes the
    // rest. "a,b," gives "a", "b" and an empty piece.
    pieces.push_back(trim(line.substr(start, comma - start)));
    if (comma == std::string_view::npos) return pieces;
    start = comma + 1;
  }
}

// The window toolkit sets the user's locale, whose decimal mark may be a
// comma; numbers from nvidia-smi always use a dot.
locale_t c_locale() {
  // Created on the first call and kept for the life of the process, so callers must not free it.
  static locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return locale;
}

// Plain decimal notation, "inf"/"infinity" and "nan"; strtod alone would
// also take hexadecimal numbers, "nan(...)" and leading blanks.
bool looks_decimal(std::string_view piece) {
  return !piece.empty() && piece.find_first_of("xX( \t") == std::string_view::npos;
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned_piece(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently. With value
    // 1844674407370955161, a digit 5 gives exactly UINT64_MAX and passes, while a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::uint32_t> parse_temperature_piece(std::string_view piece) {
  if (!looks_decimal(piece)) return std::nullopt;
  std::string text(piece);
  char* end = nullptr;
  double value = strtod_l(text.c_str(), &end, c_locale());
  // strtod_l stops at the first character it cannot use, so "45C" leaves end at the "C" and is
  // refused, as is "[N/A]", where nothing converts.
  if (end != text.c_str() + text.size()) return std::nullopt;
  // NaN needs its own test because value <= 0 is false for it.
  if (std::isnan(value) || value <= 0) return 0;
  double rounded = std::round(value);
  // The clamp must come before the cast, which is undefined for values out of range, infinity
  // included. An ordinary 45.5 becomes 46.
  if (rounded >= 4294967295.0) return UINT32_MAX;
  return static_cast<std::uint32_t>(rounded);
}

json gpu_from_output(std::string_view output) {
  if (output.empty()) return nullptr;
  std::string_view line = output.substr(0, output.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string_view> pieces = split_pieces(line);
  std::optional<std::uint64_t> total;
  // split_pieces returns at least one piece, so pieces[0] needs no check, but the later columns
  // do.
  if (pieces.size() > 1) total = parse_unsigned_piece(pieces[1]);
  if (!total) return nullptr;
  std::optional<std::uint64_t> used;
  if (pieces.size() > 2) used = parse_unsigned_piece(pieces[2]);
  std::optional<std::uint32_t> temperature;
  if (pieces.size() > 3) temperature = parse_temperature_piece(pieces[3]);
  return json{{"name", std::string(pieces[0])},
              {"vram_total_mb", *total},
              {"vram_used_mb", used.value_or(0)},
              {"temp_c", temperature ? json(*temperature) : json(nullptr)}};
}

}  // namespace tovira
