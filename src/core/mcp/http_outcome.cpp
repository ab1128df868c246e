/*
 * Puts the ways an exchange can fail into words for the user, and answers small questions about
 * JSON-RPC texts and header values. The failure builders pair a Spanish text with a kind, which
 * lets the transport decide whether to try again. The functions keep no state, so any thread may
 * call them.
 */
#include "core/mcp/http_outcome.hpp"

#include "core/mcp/message.hpp"
#include "core/text/utf8.hpp"

namespace tovira::mcp {
namespace {

std::string what_happened(const FailureKind& kind) {
  if (kind.id == kKindRefused) return "nadie responde en esa dirección";
  if (kind.id == kKindDns) return "no encuentro ese nombre de servidor";
  if (kind.id == kKindTimeout) return "no contestó a tiempo";
  if (kind.id == kKindTls) return "falló la conexión segura";
  if (kind.id == kKindCut) return "se cortó la conexión";
  return "falló la conexión";
}

}  // namespace

Failure network_failure(const HttpResult& result) {
  std::string text = what_happened(result.kind);
  if (!result.error.empty()) text += " (" + result.error + ")";
  return Failure{text, result.kind};
}

// Authorization and redirection get their own advice; a 500 reads "respondió con el estado HTTP
// 500". The kind goes along because run_listen looks at its status.
Failure status_failure(long status) {
  std::string code = std::to_string(status);
  std::string text;
  if (status == 401 || status == 403) {
    text = "no aceptó la autorización (HTTP " + code + "): revisa sus cabeceras";
  } else if (status >= 300 && status < 400) {
    text = "redirige a otra dirección (HTTP " + code + "), y Tovira no sigue redirecciones";
  } else {
    text = "respondió con el estado HTTP " + code;
  }
  return Failure{text, status_kind(status)};
}

Failure content_type_failure(const std::string& type) {
  // The cut at 60 bytes can split a UTF-8 character, so invalid bytes are replaced after it.
  std::string shown = type.empty() ? std::string("sin tipo") : type.substr(0, 60);
  return Failure{"respondió con contenido «" + replace_invalid_utf8(shown) + "» en lugar de JSON",
                 {}};
}

bool answers(std::string_view text, std::int64_t id) {
  Message message = parse_message(text);
  bool answer = message.kind == Message::Kind::kResult || message.kind == Message::Kind::kError;
  // The kind is checked too, since a request from the server may carry the same number as one of
  // ours. The type test comes before get, so an id sent as the text "7" does not match 7.
  return answer && message.id.is_number_integer() && message.id.get<std::int64_t>() == id;
}

// Empty for notifications and for our answers to the server, which send then treats as messages
// awaiting nothing.
std::optional<std::int64_t> request_id(std::string_view line) {
  Message message = parse_message(line);
  if (message.kind != Message::Kind::kRequest || !message.id.is_number_integer()) return {};
  return message.id.get<std::int64_t>();
}

bool sendable_value(std::string_view value) {
  if (value.empty()) return false;
  for (char c : value) {
    // Space and line breaks fall below 0x21. Bytes from 0x80 up fail one of the two tests whether
    // char is signed or not.
    if (c < 0x21 || c > 0x7e) return false;
  }
  return true;
}

}  // namespace tovira::mcp
