#pragma once
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace tovira {

// Parses one JSON value from bytes a server sent; surrounding whitespace is
// allowed and invalid UTF-8 is replaced first. Anything else that is not
// exactly one JSON value, or a value nested too deep to handle safely, gives
// a discarded value (check is_discarded()).
json parse_server_json(std::string_view bytes);

// The message of a reply with a failure status: the body's text member
// `error` when the body is such a JSON object, else the whole body text.
std::string failure_status_message(std::string_view body);

// The result of a successful `api` reply: null for an empty or blank body,
// the whole body when it is one JSON value, else the last line that parses.
// Throws CommandError "Respuesta no válida de Ollama" when nothing parses.
json api_reply_value(std::string_view body);

// The text member `error` of a record, or nullptr when it has none.
const std::string* error_member(const json& value);

}  // namespace tovira
