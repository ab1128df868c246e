#include "core/cloud/provider_message.hpp"
#include "core/cloud/relay.hpp"
#include "core/cloud/relay_request.hpp"
#include "core/host/command_error.hpp"
#include "core/net/utf8.hpp"

namespace tovira {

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
  if (!result.head_received) throw CommandError("Sin conexión: " + result.error);
  if (!result.ok || !status) throw CommandError(result.error);  // the body could not be read
  if (*status < 200 || *status > 299) throw CommandError(provider_status_text(*status, body));
  json reply = json::parse(replace_invalid_utf8(body), nullptr, false);
  if (reply.is_discarded()) throw CommandError("Respuesta no válida");
  return reply;
}

}  // namespace tovira
