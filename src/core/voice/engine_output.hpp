#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovira {

// Lines split at line feeds: a carriage return before a line feed is not part
// of its line, and a final line feed ends the last line instead of opening one.
std::vector<std::string> split_lines(std::string_view text);

// The transcript in the engine's standard output (read as UTF-8, invalid
// sequences replaced): lines trimmed of Unicode white space, empty ones and
// "[" markers dropped, the rest joined with single blanks.
std::string transcript_from_output(std::string_view out);

// The message for a failed run: the last line of the error output that holds
// more than white space, or "Falló el dictado" when there is none.
std::string failure_from_errors(std::string_view err);

// whisper-cli's own error lines for a model it cannot load and an audio file
// it cannot read, told in Spanish. It reports an unreadable audio file and
// still ends with status 0, so these are looked for whatever the status.
std::optional<std::string> known_engine_failure(std::string_view err);

}  // namespace tovira
