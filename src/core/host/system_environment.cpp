/*
 * Fills an Environment from the platform's folders and two download addresses fixed at compile
 * time; fields not set here keep their defaults.
 */
#include "core/host/environment.hpp"
#include "platform/system_paths.hpp"

namespace tovira {

#ifndef TOVIRA_WHISPER_ENGINE_URL
// A build that defines the address itself keeps its own.
#define TOVIRA_WHISPER_ENGINE_URL ""
#endif
#ifndef TOVIRA_WHISPER_MODEL_URL
#define TOVIRA_WHISPER_MODEL_URL "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/"
#endif

Environment system_environment() {
  Environment env;
  env.config_dir = platform::config_dir();
  env.default_data_dir = platform::default_data_dir();
  env.temp_dir = platform::temp_dir();
  env.whisper_engine_url = TOVIRA_WHISPER_ENGINE_URL;
  env.whisper_model_url = TOVIRA_WHISPER_MODEL_URL;
  return env;
}

}  // namespace tovira
