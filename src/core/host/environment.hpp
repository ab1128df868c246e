#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/host/command_error.hpp"
#include "core/host/desktop_services.hpp"

namespace tovira {

class KeyStore;

// After a cloud URL has passed the allowed-prefix check, a route may send it
// elsewhere (tests point providers at loopback fakes this way).
struct Route {
  std::string prefix;
  std::string target;
};

// Everything a command takes from the system, gathered so that the window
// app and the bridge tool can each supply their own.
struct Environment {
  std::filesystem::path config_dir;        // ~/.config/co.tovira.modelos
  std::filesystem::path default_data_dir;  // ~/tovira-modelos/datos
  std::filesystem::path temp_dir;          // $TMPDIR or /tmp
  // The folder of the running program, where the speech engine built with it
  // is looked for; empty: none (the bridge tool unless told one).
  std::filesystem::path program_dir;
  std::shared_ptr<KeyStore> keys;
  std::shared_ptr<Dialogs> dialogs;
  std::shared_ptr<Opener> opener;
  std::vector<Route> routes;
  std::string whisper_engine_url;
  std::string whisper_model_url;
  // Expected SHA-256 by file name ("motor.zip", "ggml-base.bin", ...),
  // overriding the built-in values.
  std::map<std::string, std::string> whisper_checksums;
};

// The folders and download addresses of the real program on this system.
// The key store, the dialogs and the opener are left empty: each program
// (the window app, the bridge tool) chooses and adds its own.
Environment system_environment();

// The system's dialogs, for a command that asks the person for a file or a
// folder; fails with a Spanish sentence when the program has none.
inline Dialogs& dialogs_of(const Environment& env) {
  if (!env.dialogs) throw CommandError("No hay diálogos del sistema disponibles");
  return *env.dialogs;
}

}  // namespace tovira
