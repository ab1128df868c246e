#pragma once
#include <chrono>
#include <string>

#include "core/host/environment.hpp"
#include "core/json/json.hpp"

namespace tovira {

// How long a started server may take to answer: a first start on a slow
// disk loads its runner libraries before it listens.
inline constexpr std::chrono::seconds kServerStartLimit{30};

// Starts the installed `ollama serve` for the configured local address, in
// a session of its own with its output in "ollama.log" of the data folder,
// and waits until it answers: {answers: true, started, log}. A server that
// already answers is left alone (started false). Fails with a Spanish
// message when the address is another computer's, Ollama is not installed,
// the program ends at once or does not answer in time.
json ollama_start(const Environment& env, const std::string& host,
                  std::chrono::milliseconds limit = kServerStartLimit);

}  // namespace tovira
