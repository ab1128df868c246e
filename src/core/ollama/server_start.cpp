/*
 * Starts a local server process and polls it until it answers. ollama_start first asks whether a
 * server already answers, then refuses a remote address or an absent program before it creates a
 * folder or a process. While waiting it alternates between asking the server and checking that the
 * process still runs. The log that receives the process's output also supplies the error text when
 * it ends early.
 */
#include "core/ollama/server_start.hpp"

#include <fstream>
#include <thread>

#include "core/host/command_error.hpp"
#include "core/ollama/ollama_request.hpp"
#include "core/ollama/server_check.hpp"
#include "core/store/data_dir.hpp"
#include "platform/detached.hpp"
#include "platform/os_error.hpp"

namespace tovira {
namespace {

// A round of waiting takes up to about 1250 ms: a look limited to 1000 ms, then this pause.
constexpr std::chrono::milliseconds kLookEvery{250};
constexpr long kLookMs = 1000;

// The last line with text in the log: what a server that gave up said last.
std::string last_line(const std::filesystem::path& log) {
  std::ifstream in(log);
  std::string line;
  std::string last;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
  }
  return last;
}

std::filesystem::path log_file(const Environment& env) {
  std::filesystem::path folder = resolve_data_dir(env);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw CommandError(os_error_text(ec));
  return folder / "ollama.log";
}

}  // namespace

json ollama_start(const Environment& env, const std::string& host,
                  std::chrono::milliseconds limit) {
  // server_silence returns the reason for silence, so an empty result means the server answers.
  if (!server_silence(host, kLookMs)) return json{{"answers", true}, {"started", false}};
  if (!is_local_address(host))
    throw CommandError("Tovira solo puede iniciar Ollama en este equipo");
  auto program = find_ollama();
  if (!program) throw CommandError("No encontré ollama: no está instalado en este equipo");
  std::filesystem::path log = log_file(env);
  // The server listens where Tovira looks for it, not only on its default.
  platform::DetachedStart start = platform::start_detached(
      {*program, {"serve"}, {"OLLAMA_HOST=" + ollama_address(host, "")}, log});
  if (start.pid < 0) throw CommandError("No pude iniciar Ollama: " + start.error);

  auto deadline = std::chrono::steady_clock::now() + limit;
  while (server_silence(host, kLookMs)) {
    if (!platform::still_running(start.pid)) {
      std::string said = last_line(log);
      throw CommandError("Ollama se cerró al iniciar" + (said.empty() ? "" : ": " + said));
    }
    // Checked only after a failed look, so even a zero limit allows one look, and the wait can
    // overrun the limit by about one round.
    if (std::chrono::steady_clock::now() >= deadline) {
      // A timeout ends the wait, not the process: nothing here stops it, so the server may still
      // come up later.
      platform::collect_when_done(start.pid);
      throw CommandError("Ollama no respondió a tiempo; su registro está en " + log.string(),
                         FailureKind{kKindTimeout});
    }
    std::this_thread::sleep_for(kLookEvery);
  }
  platform::collect_when_done(start.pid);
  return json{{"answers", true}, {"started", true}, {"log", log.string()}};
}

}  // namespace tovira
