// `ollama_check` and `ollama_start` through the bridge tool, with stand-in
// `ollama` and `systemctl` programs first on its PATH.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/ollama/server_check.hpp"
#include "support/bridge_process.hpp"
#include "support/fake_ollama.hpp"
#include "support/loopback_servers.hpp"
#include "support/temp_dir.hpp"

namespace tovira::test {
namespace {

// A folder of stand-in programs and a bridge whose PATH starts there.
struct Machine {
  // The two paths below are built from this folder, so it has to be declared first.
  TempDir dir;
  std::filesystem::path bin = dir / "bin";
  std::filesystem::path data = dir / "datos";

  Machine() { std::filesystem::create_directories(bin); }

  // systemctl answering `show` for a unit that is loaded in this state.
  void service(const std::string& active_state) {
    // Each call overwrites the script, so a test can change the state between two bridges.
    write_script(bin / "systemctl",
                 "printf 'LoadState=loaded\\nActiveState=" + active_state + "\\n'\n");
  }

  BridgeProcess bridge() const {
    const char* path = std::getenv("PATH");
    return BridgeProcess({"--config-dir", (dir / "config").string(), "--default-data-dir",
                          data.string(), "--keystore", "memory"},
                         {{"PATH", bin.string() + ":" + (path ? path : "")}});
  }
};

// Whether an `ollama` outside the test's folders would be found.
bool ollama_on_this_machine() {
  const char* path = std::getenv("PATH");
  // Copied because the pointer from getenv may stop being valid once setenv changes the variable.
  std::string saved = path ? path : "";
  setenv("PATH", "", 1);
  // With PATH empty, whatever is found comes from somewhere other than PATH. PATH itself is
  // searched by the shell below, once it has been restored.
  bool found = find_ollama().has_value();
  setenv("PATH", saved.c_str(), 1);
  return found || std::system("command -v ollama >/dev/null 2>&1") == 0;
}

std::string closed_host() {
  return "http://127.0.0.1:" + std::to_string(closed_port());
}

TEST(ServerCheck, AnsweringServerNeedsNothingElse) {
  FakeOllama server;
  server.script("GET", "/api/version", FakeOllama::json_reply({{"version", "0.13.0"}}));
  Machine machine;
  json answer = machine.bridge().call("ollama_check", {{"host", server.url()}});
  EXPECT_EQ(answer["ok"]["answers"], true);
  EXPECT_EQ(answer["ok"]["error"], nullptr);
  // `kind` names a sort of failure, so it is absent when the server answers, while `error` is
  // present and null.
  EXPECT_FALSE(answer["ok"].contains("kind"));
}

TEST(ServerCheck, SilentLocalServerTellsWhatIsInstalled) {
  Machine machine;
  write_script(machine.bin / "ollama", "exit 0\n");
  machine.service("inactive");
  // Nothing listens on this port, so the check fails at once with a refusal and goes on to look at
  // the program and the service.
  json found = machine.bridge().call("ollama_check", {{"host", closed_host()}})["ok"];
  EXPECT_EQ(found["answers"], false);
  EXPECT_EQ(found["local"], true);
  EXPECT_EQ(found["installed"], true);
  EXPECT_EQ(found["program"], (machine.bin / "ollama").string());
  EXPECT_EQ(found["service"], "inactive");
  EXPECT_EQ(found["kind"], "connection_refused");
  EXPECT_EQ(found["error"].get<std::string>().rfind("No pude hablar con Ollama: ", 0), 0u);

  machine.service("active");
  EXPECT_EQ(machine.bridge().call("ollama_check", {{"host", closed_host()}})["ok"]["service"],
            "active");
  // A systemctl that cannot reach systemd (a container, another init) means no service.
  write_script(machine.bin / "systemctl",
               "echo 'System has not been booted with systemd' >&2\nexit 1\n");
  EXPECT_EQ(machine.bridge().call("ollama_check", {{"host", closed_host()}})["ok"]["service"],
            "none");
}

TEST(ServerCheck, NothingInstalledAndOtherComputers) {
  if (ollama_on_this_machine()) GTEST_SKIP() << "this machine has ollama installed";
  Machine machine;
  machine.service("inactive");
  json bare = machine.bridge().call("ollama_check", {{"host", closed_host()}})["ok"];
  EXPECT_EQ(bare["installed"], false);
  EXPECT_EQ(bare["program"], nullptr);

  write_script(machine.bin / "ollama", "exit 0\n");
  // The .invalid domain is reserved and never resolves, so the failure is one of name lookup on
  // any network.
  json remote =
      machine.bridge().call("ollama_check", {{"host", "http://tovira-prueba.invalid:11434"}})["ok"];
  EXPECT_EQ(remote["local"], false);
  EXPECT_EQ(remote["installed"], false);  // what this computer has does not matter there
  EXPECT_EQ(remote["service"], "none");
  EXPECT_EQ(remote["kind"], "dns");
}

TEST(ServerCheck, LocalAddresses) {
  for (std::string host :
       {"http://127.0.0.1:11434", "http://localhost:11434/", "http://[::1]:11434",
        "http://LOCALHOST", "http://127.0.1.1:8080", "http://0.0.0.0:11434"})
    EXPECT_TRUE(is_local_address(host)) << host;
  // Names that merely begin like a local one must not match: 127.example.com and
  // localhost.example.com can be any computer.
  for (std::string host : {"http://192.168.1.20:11434", "http://ollama.lan:11434",
                           "http://localhost.example.com:11434", "http://127.example.com"})
    EXPECT_FALSE(is_local_address(host)) << host;
}

TEST(ServerStart, StartsTheInstalledServerDetachedAndWaitsForIt) {
  FakeOllama server;  // answers 404 at /api/version until the stand-in "starts"
  Machine machine;
  std::filesystem::path mark = machine.dir / "arrancado";
  // The line is written to a .tmp file and then renamed, so whoever sees the mark finds it
  // complete. The final exec keeps the process number, so the one written by $$ is still that of
  // the running sleep.
  write_script(machine.bin / "ollama", "echo \"$$|$*|$OLLAMA_HOST\" > '" + mark.string() +
                                           ".tmp'\nmv '" + mark.string() + ".tmp' '" +
                                           mark.string() + "'\necho escuchando\nexec sleep 60\n");
  // Has to run beside the call below, which waits for the server to answer. It looks for the mark
  // every 50 ms, for about 10 s at most, and then makes /api/version answer.
  std::thread starter([&] {
    for (int i = 0; i < 200 && !std::filesystem::exists(mark); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.script("GET", "/api/version", FakeOllama::json_reply({{"version", "0.13.0"}}));
  });
  json answer;
  {
    // The bridge must have exited before the checks further down, which ask whether the started
    // program outlives it.
    BridgeProcess bridge = machine.bridge();
    answer = bridge.call("ollama_start", {{"host", server.url()}});
    bridge.close_input();
    bridge.wait_exit();
  }
  starter.join();
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(answer["ok"]["started"], true);
  std::string seen = read_file(mark);
  // std::stoi stops at the first character that is not a digit, so it reads just the number before
  // the first bar.
  pid_t pid = std::stoi(seen);
  EXPECT_EQ(seen.substr(seen.find('|')), "|serve|" + server.url() + "\n");
  // Its own session, and still running after the bridge has gone.
  EXPECT_EQ(getsid(pid), pid);
  // Signal 0 sends nothing and only asks whether the process exists. It must come before the
  // SIGTERM, which keeps the sleep from lingering after the test.
  EXPECT_EQ(kill(pid, 0), 0);
  kill(pid, SIGTERM);
  EXPECT_EQ(answer["ok"]["log"], (machine.data / "ollama.log").string());
  EXPECT_EQ(read_file(machine.data / "ollama.log"), "escuchando\n");

  // Started again while it answers, nothing new is started.
  std::filesystem::remove(mark);
  json again = machine.bridge().call("ollama_start", {{"host", server.url()}});
  EXPECT_EQ(again["ok"]["started"], false);
  EXPECT_FALSE(std::filesystem::exists(mark));
}

TEST(ServerStart, FailuresSayWhy) {
  Machine machine;
  write_script(machine.bin / "ollama",
               "echo 'Error: listen tcp 127.0.0.1:11434: bind: address already in use' >&2\n"
               "exit 1\n");
  // The program ends before any server answers, and what it wrote to its error output becomes the
  // end of the message.
  json ended = machine.bridge().call("ollama_start", {{"host", closed_host()}});
  EXPECT_EQ(ended["err"],
            "Ollama se cerró al iniciar: Error: listen tcp 127.0.0.1:11434: bind: address already "
            "in use");
  json remote =
      machine.bridge().call("ollama_start", {{"host", "http://tovira-prueba.invalid:11434"}});
  EXPECT_EQ(remote["err"], "Tovira solo puede iniciar Ollama en este equipo");
  if (ollama_on_this_machine()) return;
  std::filesystem::remove(machine.bin / "ollama");
  EXPECT_EQ(machine.bridge().call("ollama_start", {{"host", closed_host()}})["err"],
            "No encontré ollama: no está instalado en este equipo");
}

}  // namespace
}  // namespace tovira::test
