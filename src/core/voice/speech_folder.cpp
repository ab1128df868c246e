/*
 * Holds the naming rules of the speech folder and the digests its downloads are checked against,
 * so that provisioning and transcription agree on which file belongs to which model.
 */
#include "core/voice/speech_folder.hpp"

#include "core/host/command_error.hpp"
#include "core/store/data_dir.hpp"

#ifndef TOVIRA_WHISPER_ENGINE_SHA256
#define TOVIRA_WHISPER_ENGINE_SHA256 ""
#endif

namespace tovira {

std::filesystem::path speech_dir(const Environment& env) {
  return resolve_data_dir(env) / "voz";
}

void check_model_name(const std::string& name) {
  if (name != "base" && name != "small") throw CommandError("Modelo de voz no válido");
}

std::string model_file_name(const std::string& name) {
  return "ggml-" + name + ".bin";
}

bool present_as_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::optional<std::string> expected_sha256(const Environment& env, const std::string& file_name) {
  // An override wins over a built-in digest and can also supply one for a name not listed below.
  if (auto it = env.whisper_checksums.find(file_name); it != env.whisper_checksums.end()) {
    return it->second;
  }
  // The published digests of the two speech models, and the engine archive's
  // digest pinned in the build beside its address.
  if (file_name == "ggml-base.bin") {
    return "60ed5bc3dd14eea856493d334349b405782ddcaf0028d4b5df4088345fba2efe";
  }
  if (file_name == "ggml-small.bin") {
    return "1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b";
  }
  // A build that leaves the macro empty answers nothing here rather than an empty digest, and
  // install_engine then refuses to download.
  if (file_name == "motor.zip" && std::string(TOVIRA_WHISPER_ENGINE_SHA256).size() > 0) {
    return std::string(TOVIRA_WHISPER_ENGINE_SHA256);
  }
  return std::nullopt;
}

}  // namespace tovira
