/*
 * Turns the speech engine's raw output into a transcript and its error output into a message for
 * the user. Both are cut into lines first; the transcript joins the useful ones, while failures
 * are either matched against known line starts or reduced to the last line that isn't blank.
 */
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
    // Only a "\r" directly before a line feed is dropped: "a\r\nb\r" gives "a" and "b\r".
    if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

std::string transcript_from_output(std::string_view out) {
  std::string transcript;
  // The lines own their text, so they outlive the repaired temporary string, and trimmed can point
  // into them.
  for (const std::string& line : split_lines(replace_invalid_utf8(out))) {
    std::string_view trimmed = trim_unicode_space(line);
    // Tested after trimming, so indented bracket lines are skipped too: " Hola", "[x]", "mundo"
    // gives "Hola mundo".
    if (trimmed.empty() || trimmed.front() == '[') continue;
    if (!transcript.empty()) transcript += ' ';
    transcript += trimmed;
  }
  return transcript;
}

std::optional<std::string> known_engine_failure(std::string_view err) {
  struct Known {
    std::string_view line_start;
    const char* text;
  };
  static constexpr Known kKnown[] = {
      {"error: failed to initialize whisper context",
       "El modelo de voz no se puede cargar: el archivo está dañado o no es un modelo de "
       "whisper.cpp. Bórralo de la carpeta voz de los datos y descárgalo de nuevo"},
      {"error: failed to read audio file",
       "La grabación no es un audio que el motor de voz pueda leer"},
  };
  for (const std::string& line : split_lines(err)) {
    for (const Known& known : kKnown) {
      // rfind from position 0 can match only at the start, making this a prefix test.
      if (line.rfind(known.line_start, 0) == 0) return std::string(known.text);
    }
  }
  return std::nullopt;
}

std::string failure_from_errors(std::string_view err) {
  std::vector<std::string> lines = split_lines(replace_invalid_utf8(err));
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (!trim_unicode_space(*it).empty()) return *it;
  }
  return "Falló el dictado";
}

}  // namespace tovira
