#include "bridge/options.hpp"

#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>

#include "bridge/stand_ins.hpp"
#include "core/cloud/key_store.hpp"

namespace tovira::bridge {
namespace {

std::pair<std::string, std::string> split_pair(const std::string& text, const std::string& option) {
  auto eq = text.find('=');
  // An empty name is refused but an empty value passes: "a=" gives {"a", ""}.
  if (eq == std::string::npos || eq == 0) {
    throw std::runtime_error(option + " espera NOMBRE=VALOR: " + text);
  }
  return {text.substr(0, eq), text.substr(eq + 1)};
}

std::deque<json> read_answers(const std::string& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("no pude leer " + file);
  // With exceptions off, malformed JSON yields a discarded value, which is not an array and so
  // ends in the same error as a non-list.
  json list = json::parse(in, nullptr, false);
  if (!list.is_array()) throw std::runtime_error(file + " debe ser una lista JSON");
  return std::deque<json>(list.begin(), list.end());
}

using Setter = std::function<void(Environment&, const std::string&)>;

// Repeating a directory or URL option keeps the last value, while --route appends and so keeps
// command-line order, which decides between overlapping prefixes.
std::map<std::string, Setter> setters() {
  return {
      {"--config-dir", [](Environment& e, const std::string& v) { e.config_dir = v; }},
      {"--default-data-dir", [](Environment& e, const std::string& v) { e.default_data_dir = v; }},
      {"--temp-dir", [](Environment& e, const std::string& v) { e.temp_dir = v; }},
      {"--program-dir", [](Environment& e, const std::string& v) { e.program_dir = v; }},
      {"--keystore",
       [](Environment& e, const std::string& v) {
         if (v == "memory") {
           e.keys = make_memory_keystore();
         } else if (v == "system") {
           e.keys = make_system_keystore();
         } else {
           throw std::runtime_error("--keystore espera memory o system");
         }
       }},
      {"--route",
       [](Environment& e, const std::string& v) {
         auto [prefix, target] = split_pair(v, "--route");
         e.routes.push_back(Route{prefix, target});
       }},
      {"--whisper-engine-url",
       [](Environment& e, const std::string& v) { e.whisper_engine_url = v; }},
      {"--whisper-model-url",
       [](Environment& e, const std::string& v) { e.whisper_model_url = v; }},
      {"--whisper-checksum",
       [](Environment& e, const std::string& v) {
         auto [file, sum] = split_pair(v, "--whisper-checksum");
         e.whisper_checksums[file] = sum;
       }},
      {"--dialog-answers",
       [](Environment& e, const std::string& v) {
         e.dialogs = std::make_shared<ScriptedDialogs>(read_answers(v));
       }},
  };
}

}  // namespace

Environment environment_from_options(const std::vector<std::string>& args, LineOutput& out) {
  Environment env = system_environment();
  env.keys = make_memory_keystore();
  env.dialogs = std::make_shared<ScriptedDialogs>(std::deque<json>{});
  env.opener = std::make_shared<ReportingOpener>(out);
  auto table = setters();
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    // Only the first '=' splits, so --route=a=b gives the name --route and the value a=b, which
    // split_pair then divides into a and b.
    if (auto eq = name.find('='); eq != std::string::npos && name.rfind("--", 0) == 0) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    } else if (i + 1 < args.size()) {
      // Takes the next argument whatever it looks like, even one starting with --, and steps i
      // past it.
      value = args[++i];
    } else {
      throw std::runtime_error("falta el valor de " + name);
    }
    auto it = table.find(name);
    if (it == table.end()) throw std::runtime_error("opción desconocida: " + name);
    it->second(env, value);
  }
  return env;
}

}  // namespace tovira::bridge
