#pragma once
#include <cstdint>

namespace tovira::exchange {

// The largest file an import reads. A conversations.json of many years
// stays well below it; the parsed document costs several times its size in
// memory, so a larger file is refused by its size before any byte is read.
inline constexpr std::uint64_t kMaxImportBytes = 128ull * 1024 * 1024;

// What the person reads when a file cannot be imported.
inline constexpr const char* kTooLarge =
    "No reconozco este archivo como una exportación: pesa más de 128 MB";
inline constexpr const char* kNotJson =
    "No reconozco este archivo: no es un JSON que pueda leer (o anida demasiado)";
inline constexpr const char* kWrongShape =
    "No reconozco este archivo: no es una exportación de Tovira ni el conversations.json de "
    "ChatGPT";
inline constexpr const char* kDamagedConversation =
    "No reconozco este archivo: una de sus conversaciones no tiene la forma de una conversación";
inline constexpr const char* kBrokenLinksBefore = "No reconozco este archivo: en la conversación «";
inline constexpr const char* kBrokenLinksAfter =
    "» los mensajes no se enlazan (falta uno o forman un ciclo)";
inline constexpr const char* kNothingFound = "No encontré conversaciones en este archivo";
inline constexpr const char* kUnreadable = "No pude leer el archivo";
inline constexpr const char* kNoSuchSession = "No encontré esa sesión";

}  // namespace tovira::exchange
