#pragma once
#include <filesystem>
#include <string>

#include "core/host/environment.hpp"

namespace tovira {

// The data directory as the configuration file names it right now, else the
// default one. Read afresh on every call; never created here.
std::filesystem::path resolve_data_dir(const Environment& env);

// "config.json" in the configuration folder.
std::filesystem::path config_file(const Environment& env);

// Creates dir (with its parents) and records it as the data directory.
// Throws CommandError with the system's error text; when dir cannot be
// created, the configuration file is left as it was.
void set_data_dir(const Environment& env, const std::string& dir);

// base joined with a relative path made only of plain names ("/" or "\"
// between them). Throws CommandError("Ruta no permitida") for a drive or
// device prefix, a leading separator, any "..", or "." as the first name;
// later "." and empty names are ignored. A name holding a NUL is refused. The empty path is base
// itself.
std::filesystem::path safe_join(const std::filesystem::path& base, const std::string& rel);

}  // namespace tovira
