/*
 * Sends requests to the server and turns the replies into either one JSON value or a run of
 * events. relay_api collects the whole body and throws CommandError on failure, while relay_stream
 * feeds the chunks of a successful reply to a StreamReader and reports failure as an event. In
 * both, the HTTP status decides whether the body is data or the text of an error.
 */
#include "core/ollama/relay.hpp"

#include "core/host/command_error.hpp"
#include "core/ollama/ollama_request.hpp"
#include "core/ollama/reply_text.hpp"
#include "core/ollama/stream_reader.hpp"
#include "core/text/utf8.hpp"

namespace tovira {
namespace {

bool is_success(long status) {
  return status >= 200 && status <= 299;
}

// Collects a whole body; used for `api` and for failure replies of `stream`.
HttpResult read_whole(const HttpRequest& request, std::string& body) {
  HttpCallbacks callbacks;
  callbacks.on_chunk = [&body](std::string_view chunk) {
    body.append(chunk);
    return true;
  };
  return http_perform(request, callbacks);
}

}  // namespace

json relay_api(const std::string& host, const std::string& method, const std::string& path,
               const std::optional<json>& body, long limit_ms) {
  HttpRequest request = ollama_request(host, method, path, body);
  request.timeout_ms = limit_ms;
  std::string text;
  HttpResult result = read_whole(request, text);
  if (!result.ok) {
    // Only a failure before the reply's head gets the "unreachable" prefix; once a head has
    // arrived the server was reached, so the client's error stands alone.
    if (!result.head_received) throw CommandError(kOllamaUnreachable + result.error, result.kind);
    throw CommandError(result.error, result.kind);
  }
  if (!is_success(result.status))
    throw CommandError(failure_status_message(text), status_kind(result.status));
  return api_reply_value(text);
}

void relay_stream(Context& context, const std::string& host, const std::string& id,
                  const std::string& path, const json& body) {
  // Registered before the request goes out, so that a cancel sent under this id during the
  // exchange finds a flag to set.
  CancelFlag cancelled = context.cancels.register_id(id);
  StreamReader reader(context.events, id);
  std::string failure_body;
  // on_head sets this and on_chunk reads it, so the head has to come before the body for chunks to
  // be routed correctly.
  bool success_status = false;

  HttpCallbacks callbacks;
  callbacks.on_head = [&success_status](const HttpHead& head) {
    success_status = is_success(head.status);
    return true;
  };
  callbacks.on_chunk = [&](std::string_view chunk) {
    if (!success_status) {
      failure_body.append(chunk);
      return true;
    }
    // A cancel is noticed when the server next sends something; the chunk
    // that brought the news is dropped.
    if (cancelled->load()) return false;
    reader.on_chunk(chunk);
    return true;
  };
  HttpResult result = http_perform(ollama_request(host, "POST", path, body), callbacks);

  // This case goes first because without a head there is no status to judge in the branches below.
  if (!result.ok && !result.stopped && !result.head_received) {
    emit_last(context.events, id, Failure{kOllamaUnreachable + result.error, result.kind});
  } else if (!is_success(result.status)) {
    // An unreadable failure body counts as empty text.
    std::string message = failure_status_message(result.ok ? failure_body : "");
    emit_last(context.events, id, Failure{message, status_kind(result.status)});
  } else {
    // A successful reply that breaks off ends with the client's error, which replaces one taken
    // from an earlier record. A cancelled stream gets no such error.
    if (!result.ok && !result.stopped && !cancelled->load())
      reader.set_pending_error({result.error, result.kind});
    reader.finish();
  }
  context.cancels.remove(id);
}

}  // namespace tovira
