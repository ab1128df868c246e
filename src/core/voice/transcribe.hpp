#pragma once
#include <optional>
#include <string>

#include "core/host/environment.hpp"

namespace tovira {

// The given language when it is only ASCII letters and shorter than 6 bytes,
// else "es".
std::string choose_language(const std::string& lang);

// Processors available minus 2, at least 1; 4 when the count is unknown.
unsigned engine_threads(std::optional<unsigned> processors);

// The logical processors this process may run on, when that can be told.
std::optional<unsigned> available_processors();

// Writes the decoded WAV to a temporary file, runs the engine on it, deletes
// the file and answers with the transcript. Throws CommandError with the
// page's message on failure.
std::string transcribe(const Environment& env, const std::string& wav, const std::string& model,
                       const std::string& lang);

}  // namespace tovira
