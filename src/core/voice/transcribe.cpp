/*
 * Turns a base64 recording into text by running the engine once as a separate program. The checks
 * on model name, engine and model file come first, so a request that fails them puts no audio on
 * disk. The recording then goes to a temporary file named on the command line, which run_engine
 * deletes before the outcome is judged. That outcome is read in a fixed order: start failure,
 * known error lines, exit status, and only then the transcript.
 */
#include "core/voice/transcribe.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "core/host/base64.hpp"
#include "core/host/command_error.hpp"
#include "core/voice/engine_output.hpp"
#include "core/voice/engine_search.hpp"
#include "core/voice/speech_folder.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"

namespace tovira {
namespace {

namespace fs = std::filesystem;

fs::path audio_path(const Environment& env) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return env.temp_dir / ("tovira-dictado-" + std::to_string(ms) + ".wav");
}

// The recording is private: only this user may read it, and a link planted
// under the predictable name in a shared temporary folder is not followed.
void write_audio(const fs::path& file, const std::string& bytes) {
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw CommandError(os_error_text(errno));
  std::string_view rest = bytes;
  while (!rest.empty()) {
    ssize_t n = write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may overwrite errno, so the write's own code is saved first.
      int code = errno;
      close(fd);
      throw CommandError(os_error_text(code));
    }
    // write may take only part of the bytes; the remainder goes round again.
    rest.remove_prefix(static_cast<size_t>(n));
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  if (close(fd) != 0) throw CommandError(os_error_text(errno));
}

platform::ProcessResult run_engine(const fs::path& engine, const std::vector<std::string>& args,
                                   const fs::path& audio) {
  platform::ProcessResult result;
  std::string failure;
  try {
    result = platform::run_program(engine.string(), args);
  } catch (const std::exception& e) {
    // Held back instead of thrown at once, so that the recording is deleted on this path too.
    failure = e.what();
  }
  std::error_code ignored;
  fs::remove(audio, ignored);
  if (!failure.empty()) throw CommandError(failure);
  return result;
}

}  // namespace

std::string choose_language(const std::string& lang) {
  // "auto" passes; "es-MX" is short enough, but its hyphen turns it into "es" in the loop below.
  if (lang.size() >= 6) return "es";
  for (char c : lang) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return "es";
  }
  return lang;
}

unsigned engine_threads(std::optional<unsigned> processors) {
  if (!processors || *processors == 0) return 4;
  // 8 processors give 6 threads and 4 give 2; up to 3 the answer is 1, which also keeps the
  // unsigned subtraction from wrapping.
  return *processors > 3 ? *processors - 2 : 1;
}

std::optional<unsigned> available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask is asked first because it shows limits put on this process, for example by
  // taskset, which a count of the machine's processors may not.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? std::optional<unsigned>(count) : std::nullopt;
}

std::string transcribe(const Environment& env, const std::string& wav, const std::string& model,
                       const std::string& lang) {
  check_model_name(model);
  fs::path folder = speech_dir(env);
  auto engine = locate_engine(folder, env.program_dir);
  if (!engine) throw CommandError("Falta el motor de voz");
  fs::path model_file = folder / model_file_name(model);
  if (!present_as_file(model_file)) throw CommandError("Falta el modelo de voz");
  std::string bytes = decode_base64(wav);

  fs::path audio = audio_path(env);
  write_audio(audio, bytes);
  std::vector<std::string> args{"-nt", "-np",
                                "-l",  choose_language(lang),
                                "-t",  std::to_string(engine_threads(available_processors())),
                                "-m",  model_file.string(),
                                "-f",  audio.string()};
  platform::ProcessResult result = run_engine(*engine, args, audio);
  if (!result.started) throw CommandError(result.start_error);
  if (auto known = known_engine_failure(result.err)) throw CommandError(*known);
  if (result.exit_code != 0) throw CommandError(failure_from_errors(result.err));
  return transcript_from_output(result.out);
}

}  // namespace tovira
