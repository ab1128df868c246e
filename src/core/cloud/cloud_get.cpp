#include "core/cloud/key_mask.hpp"
#include "core/cloud/provider_message.hpp"
#include "core/cloud/relay.hpp"
#include "core/cloud/relay_request.hpp"
#include "core/host/command_error.hpp"
#include "core/json/json_depth.hpp"
#include "core/text/utf8.hpp"

namespace tovira {
namespace {

// The failure of a reply that brought no body to parse, or nothing.
std::optional<Failure> failure_of(const HttpResult& result, std::optional<long> status,
                                  const std::string& body, std::string_view key) {
  if (!result.head_received) return Failure{"Sin conexión: " + result.error, result.kind};
  if (!result.ok || !status) return Failure{result.error, result.kind};  // the body broke off
  if (*status < 200 || *status > 299)
    return Failure{provider_status_text(*status, body, key), status_kind(*status)};
  return std::nullopt;
}

}  // namespace

json cloud_get(const Environment& env, const std::string& provider, const std::string& url) {
  RelayRequest request(env, provider, url, std::nullopt);
  std::optional<long> status;
  std::string body;
  HttpCallbacks callbacks;
  callbacks.on_head = [&](const HttpHead& head) {
    status = head.status;
    return true;
  };
  callbacks.on_chunk = [&](std::string_view chunk) {
    body.append(chunk);
    return true;
  };
  HttpResult result = request.send(callbacks);
  // The client's text may quote what the provider sent too (a redirect's
  // address, for one), so every failure text is masked.
  if (auto failure = failure_of(result, status, body, request.key()))
    throw CommandError(mask_key(failure->text, request.key()), failure->kind);
  json reply = parse_outside_json(replace_invalid_utf8(body));
  if (reply.is_discarded()) throw CommandError("Respuesta no válida");
  return reply;
}

}  // namespace tovira
