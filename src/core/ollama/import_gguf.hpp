#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/host/environment.hpp"

namespace tovira {

// An existing regular file whose extension, in any letter case, is "gguf".
bool is_gguf_file(const std::filesystem::path& path);

// One or more characters, each an ASCII letter or digit or one of "-_.:/".
bool is_valid_model_name(const std::string& name);

// The two-line Modelfile that points Ollama at the file (double quotes
// removed from the path) and fixes the default context length.
std::string modelfile_text(const std::string& gguf_path, std::uint32_t num_ctx);

// "tovira-import/Modelfile" in the temporary folder.
std::filesystem::path modelfile_path(const Environment& env);

// Checks the file and the name, writes the Modelfile and runs
// `ollama create NAME -f MODELFILE`, waiting for it. Gives the name as
// given; failures are CommandErrors with the page's messages.
std::string import_gguf(const Environment& env, const std::string& gguf_path,
                        const std::string& name, std::uint32_t num_ctx);

}  // namespace tovira
