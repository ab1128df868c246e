#pragma once
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace tovira {

// The message of a reply with a failure status: the body's text member
// `error` when the body is such a JSON object, else the whole body text.
std::string failure_status_message(std::string_view body);

// The result of a successful `api` reply: null for an empty or blank body,
// the whole body when it is one JSON value, else the last line that parses.
// Throws CommandError "Respuesta no válida de Ollama" when nothing parses.
json api_reply_value(std::string_view body);

}  // namespace tovira
