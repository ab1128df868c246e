#include "core/voice/engine_output.hpp"

#include "core/text/unicode_text.hpp"
#include "core/text/utf8.hpp"

namespace tovira {

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

std::string transcript_from_output(std::string_view out) {
  std::string transcript;
  for (const std::string& line : split_lines(replace_invalid_utf8(out))) {
    std::string_view trimmed = trim_unicode_space(line);
    if (trimmed.empty() || trimmed.front() == '[') continue;
    if (!transcript.empty()) transcript += ' ';
    transcript += trimmed;
  }
  return transcript;
}

std::string failure_from_errors(std::string_view err) {
  std::vector<std::string> lines = split_lines(replace_invalid_utf8(err));
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (!trim_unicode_space(*it).empty()) return *it;
  }
  return "Falló el dictado";
}

}  // namespace tovira
