/*
 * Builds the Spanish wording for server failures. The functions ending in _text give whole
 * sentences that name the server, while the reasons are fragments for closed_text() to put after
 * its colon, as in «El servidor «x» se cerró: se detuvo».
 */
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tovira::mcp {

// The Spanish texts a person sees when a server misbehaves.
inline std::string closed_text(const std::string& server, const std::string& reason) {
  return "El servidor «" + server + "» se cerró: " + reason;
}

inline std::string timeout_text(const std::string& server, std::chrono::milliseconds waited) {
  // The cast drops the fraction: 1500 ms reads as 1 s.
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
  return "El servidor «" + server + "» no respondió en " + std::to_string(seconds) + " s";
}

inline std::string error_answer_text(const std::string& server, const std::string& message,
                                     std::int64_t code) {
  return "El servidor «" + server + "» respondió con un error: " +
         (message.empty() ? std::string("sin descripción") : message) + " (código " +
         std::to_string(code) + ")";
}

inline std::string unreachable_text(const std::string& server, const std::string& reason) {
  return "No pude hablar con el servidor «" + server + "»: " + reason;
}

inline std::string unknown_server_text(const std::string& server) {
  return "No hay ningún servidor «" + server + "»";
}

inline std::string too_big_reason(std::size_t limit_bytes) {
  // The shift divides by 1048576 and rounds down, so 16u << 20 gives 16.
  return "envió un mensaje de más de " + std::to_string(limit_bytes >> 20) + " MB";
}

inline const char* kStoppedReason = "se detuvo";
// The server no longer knows our session: a new one is started.
inline const char* kSessionExpiredReason = "la sesión caducó";

}  // namespace tovira::mcp
