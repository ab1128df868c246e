#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "core/net/failure_kind.hpp"
#include "core/net/local_address.hpp"

namespace tovira {

// How long one look at the local server may take: it answers at once when
// it runs, so waiting longer only holds up the panel that says it does not.
inline constexpr long kServerLookMs = 1500;

// Why the server at `host` does not answer GET /api/version with a success
// within `limit_ms`, or nothing when it does.
std::optional<Failure> server_silence(const std::string& host, long limit_ms);

// The installed `ollama` program: on PATH, else in the folders its installers use.
std::optional<std::filesystem::path> find_ollama();

// The system service's state, "active", "inactive" or "none" (no systemd, or
// no ollama service).
std::string ollama_service_state();

// Whether the server answers and, when it does not and the address is this
// computer's, whether Ollama is installed and its service runs:
// {answers, local, installed, program, service, error, kind, status}.
json ollama_check(const std::string& host);

}  // namespace tovira
