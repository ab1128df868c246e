#include "core/ollama/server_check.hpp"

#include <cstdlib>
#include <string_view>

#include "core/host/command_error.hpp"
#include "core/net/local_address.hpp"
#include "core/ollama/relay.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"

namespace tovira {
namespace {

// The folders Ollama's Linux installer and packagers put the program in,
// searched after PATH (a desktop session's PATH may lack /usr/local/bin).
std::string install_folders() {
  std::string folders = "/usr/local/bin:/usr/bin:/bin:/snap/bin:/opt/ollama/bin";
  if (const char* home = std::getenv("HOME"); home && *home)
    folders += std::string(":") + home + "/.local/bin:" + home + "/bin";
  return folders;
}

// "Key=Value" lines of `systemctl show`: the value of one key.
std::string property(const std::string& lines, const std::string& key) {
  std::string head = key + "=";
  size_t at = lines.rfind(head, 0) == 0 ? 0 : lines.find("\n" + head);
  if (at == std::string::npos) return {};
  at += at == 0 ? head.size() : head.size() + 1;
  return lines.substr(at, lines.find('\n', at) - at);
}

}  // namespace

std::optional<Failure> server_silence(const std::string& host, long limit_ms) {
  try {
    relay_api(host, "GET", "/api/version", std::nullopt, limit_ms);
    return std::nullopt;
  } catch (const CommandError& e) {
    return Failure{e.what(), e.kind()};
  }
}

std::optional<std::filesystem::path> find_ollama() {
  const char* path = std::getenv("PATH");
  std::string folders = path && *path ? std::string(path) + ":" : std::string();
  return platform::find_program("ollama", folders + install_folders());
}

std::string ollama_service_state() {
  // `systemctl is-active` says "inactive" for a unit that does not exist
  // too; `show` tells the two apart by the unit's load state.
  platform::ProcessResult run = platform::run_program(
      "systemctl", {"show", "--property=LoadState", "--property=ActiveState", "ollama.service"});
  if (!run.started || run.exit_code != 0) return "none";
  if (property(run.out, "LoadState") != "loaded") return "none";
  return property(run.out, "ActiveState") == "active" ? "active" : "inactive";
}

json ollama_check(const std::string& host) {
  std::optional<Failure> silence = server_silence(host, kServerLookMs);
  bool local = is_local_address(host);
  json answer{{"answers", !silence}, {"local", local},    {"installed", false},
              {"program", nullptr},  {"service", "none"}, {"error", nullptr}};
  if (!silence) return answer;
  answer["error"] = silence->text;
  put_kind(answer, silence->kind);
  if (!local) return answer;
  if (auto program = find_ollama()) {
    answer["installed"] = true;
    answer["program"] = program->string();
  }
  answer["service"] = ollama_service_state();
  return answer;
}

}  // namespace tovira
