/*
 * Turns a JSON object of extra HTTP headers into one text entry of the key store, and reads that
 * entry back as names alone or as whole lines. Storing checks each header first and writes once at
 * the end, so a refused header leaves the earlier entry as it was. The checks also keep the stored
 * format readable: no name holds a colon and no value a line feed, which splitting the text relies
 * on. Nothing is kept between calls.
 */
#include "core/mcp/header_secrets.hpp"

#include <strings.h>

#include <array>
#include <string_view>

#include "core/host/command_error.hpp"

namespace tovira::mcp {
namespace {

// The refusal texts of store_headers spell out this limit and the 16 KB one; they must change
// together.
constexpr size_t kMaxHeaders = 20;
constexpr size_t kMaxNameBytes = 100;
constexpr size_t kMaxStoredBytes = 16 * 1024;

// Headers the transport itself sets: one given here would contradict it.
constexpr std::array<std::string_view, 9> kReserved{
    "accept",        "content-type",      "content-length",       "host",      "mcp-session-id",
    "last-event-id", "transfer-encoding", "mcp-protocol-version", "connection"};

bool token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool valid_name(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameBytes) return false;
  for (char c : name) {
    if (!token_char(c)) return false;
  }
  return true;
}

// Visible text, spaces and tabs: never a line break that would end the
// header early and begin another.
bool valid_value(std::string_view value) {
  // Read as unsigned, so that the bytes of UTF-8 text from 0x80 up pass instead of counting as
  // negative, below 0x20.
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

// Ignores case, as HTTP does: "Host" is refused like "host". The sizes must match too, so
// "accept-language" is not taken for "accept".
bool reserved(const std::string& name) {
  for (std::string_view taken : kReserved) {
    if (name.size() == taken.size() && strncasecmp(name.data(), taken.data(), name.size()) == 0)
      return true;
  }
  return false;
}

[[noreturn]] void refuse(const std::string& text) {
  throw CommandError(text);
}

// The stored lines, each "Name: value".
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into the caller's text, which must outlive them.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.find(':') != std::string_view::npos) lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::string headers_account(const std::string& server) {
  if (server.empty() || server.size() > kMaxNameBytes) refuse("Falta el nombre del servidor");
  return "mcp:" + server;
}

void store_headers(KeyStore& store, const std::string& server, const json& headers) {
  // Tested before the object check below, which would refuse null.
  if (headers.is_null() || (headers.is_object() && headers.empty())) {
    store.erase(headers_account(server));
    return;
  }
  if (!headers.is_object()) refuse("Las cabeceras deben ser un objeto de textos");
  if (headers.size() > kMaxHeaders) refuse("Son demasiadas cabeceras (como mucho 20)");
  std::string text;
  for (const auto& [name, value] : headers.items()) {
    if (!valid_name(name))
      refuse("El nombre de cabecera «" + name.substr(0, 40) + "» no es válido");
    if (reserved(name)) refuse("La cabecera «" + name + "» la pone Tovira; no se puede cambiar");
    if (!value.is_string() || value.get_ref<const std::string&>().empty() ||
        !valid_value(value.get_ref<const std::string&>())) {
      refuse("El valor de la cabecera «" + name + "» está vacío o tiene saltos de línea");
    }
    text += name + ": " + value.get<std::string>() + "\n";
  }
  // Counts the separators as well: "X-Key" with the value "abc" takes 5 + 2 + 3 + 1 = 11 bytes.
  if (text.size() > kMaxStoredBytes) {
    // The text already holds the secret values, and refuse leaves by throwing, so it is wiped
    // first.
    wipe_string(text);
    refuse("Las cabeceras ocupan demasiado (como mucho 16 KB)");
  }
  store.write(headers_account(server), SecureString(std::move(text)));
}

std::vector<std::string> header_names(KeyStore& store, const std::string& server) {
  std::vector<std::string> names;
  std::optional<SecureString> stored = store.read(headers_account(server));
  if (!stored) return names;
  for (std::string_view line : split_lines(stored->view())) {
    names.emplace_back(line.substr(0, line.find(':')));
  }
  return names;
}

std::vector<SecureString> header_lines(KeyStore& store, const std::string& server) {
  std::vector<SecureString> lines;
  std::optional<SecureString> stored = store.read(headers_account(server));
  if (!stored) return lines;
  for (std::string_view line : split_lines(stored->view())) lines.emplace_back(line);
  return lines;
}

}  // namespace tovira::mcp
