#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "core/host/environment.hpp"

namespace tovira {

// "voz" of the data directory, resolved afresh on every call; never created here.
std::filesystem::path speech_dir(const Environment& env);

// Throws CommandError("Modelo de voz no válido") unless name is "base" or "small".
void check_model_name(const std::string& name);

// "ggml-" + name + ".bin": the model's file name, in the folder and in the download address.
std::string model_file_name(const std::string& name);

// True for a regular file (a symlink to one counts); false when it cannot be looked at.
bool present_as_file(const std::filesystem::path& path);

// The SHA-256 a download must have: the environment's override for that file
// name, else the value built into the program; none when neither exists.
std::optional<std::string> expected_sha256(const Environment& env, const std::string& file_name);

}  // namespace tovira
