#include "core/files/line_matcher.hpp"

#include <cstring>

#include "core/files/text_lines.hpp"

namespace tovira {
namespace {

// Where the line starting at `from` ends: its line feed, or the text's end.
std::size_t line_end(std::string_view text, std::size_t from) {
  std::size_t end = text.find('\n', from);
  return end == std::string_view::npos ? text.size() : end;
}

// A line of a text and the same line of its lower-case form.
struct LinePair {
  std::size_t number = 1;
  std::size_t lowered_start = 0;
  std::size_t lowered_end = 0;
  std::size_t text_start = 0;
  std::size_t text_end = 0;
};

}  // namespace

void for_each_matching_line(std::string_view text, std::string_view lowered,
                            std::string_view needle, const LineMatch& on_match) {
  LinePair line{1, 0, line_end(lowered, 0), 0, line_end(text, 0)};
  std::size_t from = 0;
  while (from <= lowered.size()) {
    const void* hit =
        ::memmem(lowered.data() + from, lowered.size() - from, needle.data(), needle.size());
    if (hit == nullptr) return;
    std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - lowered.data());
    while (at > line.lowered_end) {
      line.lowered_start = line.lowered_end + 1;
      line.text_start = line.text_end + 1;
      line.lowered_end = line_end(lowered, line.lowered_start);
      line.text_end = line_end(text, line.text_start);
      ++line.number;
    }
    std::string_view content = without_carriage_return(
        lowered.substr(line.lowered_start, line.lowered_end - line.lowered_start));
    if (at + needle.size() > line.lowered_start + content.size()) {
      from = at + 1;  // the hit runs past this line's end
      continue;
    }
    std::string_view original = text.substr(line.text_start, line.text_end - line.text_start);
    if (!on_match(line.number, without_carriage_return(original))) return;
    from = line.lowered_end + 1;
  }
}

}  // namespace tovira
