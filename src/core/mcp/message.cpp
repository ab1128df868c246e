/*
 * Translates between JSON-RPC lines and Message values. Reading checks size, JSON form, version
 * and id in that order, then takes a line with a method as a request or notification and one
 * without as an answer; the first check that fails gives a kInvalid message with its reason.
 * Writing builds the object and prints it on one line.
 */
#include "core/mcp/message.hpp"

#include "core/json/json_depth.hpp"

namespace tovira::mcp {
namespace {

// The kind stays at its default, kInvalid.
Message invalid(std::string reason) {
  Message m;
  m.error_message = std::move(reason);
  return m;
}

// Fractions and null are refused: 7 and "a" pass, 7.5 does not.
bool valid_id(const json& id) {
  return id.is_string() || id.is_number_integer() || id.is_number_unsigned();
}

bool valid_params(const json& params) {
  return params.is_object() || params.is_array() || params.is_null();
}

Message read_answer(const json& value, Message m) {
  auto result = value.find("result");
  auto error = value.find("error");
  // True when both are there or both are missing. Presence counts, not value, so "result": null is
  // still a result.
  if ((result == value.end()) == (error == value.end())) {
    return invalid("una respuesta lleva «result» o «error», no ambos ni ninguno");
  }
  if (result != value.end()) {
    m.kind = Message::Kind::kResult;
    m.result = *result;
    return m;
  }
  if (!error->is_object() || !error->contains("code") || !(*error)["code"].is_number_integer()) {
    return invalid("el error de una respuesta no tiene código");
  }
  m.kind = Message::Kind::kError;
  m.error_code = (*error)["code"].get<std::int64_t>();
  auto message = error->find("message");
  // The text is optional: without a string the error keeps its code and gets an empty message.
  m.error_message =
      message != error->end() && message->is_string() ? message->get<std::string>() : std::string();
  return m;
}

std::string line_of(const json& value) {
  // JSON escapes line feeds inside strings, so the one added here is what ends the message.
  return to_compact(value) + "\n";
}

}  // namespace

Message parse_message(std::string_view line) {
  // Refused before any parsing; a line of exactly kMaxMessageBytes still passes.
  if (line.size() > kMaxMessageBytes) return invalid("mensaje demasiado grande");
  json value = parse_outside_json(line);
  if (value.is_discarded()) return invalid("no es JSON válido o anida demasiado");
  if (!value.is_object()) return invalid("no es un objeto JSON-RPC");
  auto version = value.find("jsonrpc");
  if (version == value.end() || *version != "2.0") return invalid("falta «jsonrpc»: \"2.0\"");

  Message m;
  auto id = value.find("id");
  auto method = value.find("method");
  if (id != value.end() && !valid_id(*id)) return invalid("identificador no válido");
  if (id != value.end()) m.id = *id;
  if (method == value.end()) {
    if (id == value.end()) return invalid("ni método ni identificador");
    return read_answer(value, std::move(m));
  }
  if (!method->is_string()) return invalid("el método no es un texto");
  m.method = method->get<std::string>();
  // Missing params become null, which valid_params lets through.
  m.params = value.value("params", json(nullptr));
  if (!valid_params(m.params)) return invalid("parámetros no válidos");
  m.kind = id == value.end() ? Message::Kind::kNotification : Message::Kind::kRequest;
  return m;
}

std::string request_line(std::int64_t id, const std::string& method, const json& params) {
  json message{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  // Null means no params, and the member is left out, as in
  // {"id":1,"jsonrpc":"2.0","method":"ping"}.
  if (!params.is_null()) message["params"] = params;
  return line_of(message);
}

std::string notification_line(const std::string& method, const json& params) {
  json message{{"jsonrpc", "2.0"}, {"method", method}};
  if (!params.is_null()) message["params"] = params;
  return line_of(message);
}

std::string result_line(const json& id, const json& result) {
  return line_of(json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

std::string error_line(const json& id, std::int64_t code, const std::string& message) {
  return line_of(
      json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

}  // namespace tovira::mcp
