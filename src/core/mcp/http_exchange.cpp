// One HTTP exchange of the remote transport: the request with its headers,
// and the response read as JSON, as an event stream or as nothing.
#include <strings.h>

#include "core/mcp/http_outcome.hpp"
#include "core/mcp/message.hpp"
#include "core/mcp/status_texts.hpp"
#include "core/net/client_settings.hpp"
#include "core/net/sse_reader.hpp"

namespace tovira::mcp {
namespace {

using Ending = HttpTransport::Outcome::Ending;

// Compares only the beginning, ignoring case, so that "application/json; charset=utf-8" still
// counts as JSON.
bool type_is(const std::string& type, std::string_view wanted) {
  return type.size() >= wanted.size() &&
         strncasecmp(type.data(), wanted.data(), wanted.size()) == 0;
}

// What the response's body is, decided from its head.
enum class Body { kNone, kJson, kEvents };

// What the callbacks of one exchange learn, read by conclude once the transfer is over. A verdict
// or `answered` makes them stop the transfer; the rest of the body is then not needed.
struct Reading {
  Body body = Body::kNone;
  std::string json;
  SseReader events{kMaxMessageBytes};
  bool answered = false;
  std::optional<HttpTransport::Outcome> verdict;

  void stop(Ending ending, Failure failure = {}) {
    verdict = HttpTransport::Outcome{ending, failure};
  }
};

// Decides from the head what the body is, or how the exchange ends.
void read_head(const HttpHead& head, const std::string& method, bool awaiting, bool had_session,
               Reading& reading) {
  // The order of the cases matters: the special meanings of 404 and 405 come before the general
  // failure for any status outside 200 to 299, and 202 comes before the checks of the content
  // type, since it needs none.
  std::string type = find_header(head.headers, "Content-Type").value_or("");
  if (head.status == 404 && had_session) {
    reading.stop(Ending::kExpired);
  } else if (head.status == 405 && method == "GET") {
    reading.stop(Ending::kNoStream);
  } else if (head.status < 200 || head.status >= 300) {
    // Redirections land here too, as a 3xx is outside the accepted range.
    reading.stop(Ending::kFailed, status_failure(head.status));
  } else if (method == "GET" && !type_is(type, "text/event-stream")) {
    reading.stop(Ending::kNoStream);
  } else if (head.status == 202) {
    reading.body = Body::kNone;
  } else if (type_is(type, "text/event-stream")) {
    // Allowed for a POST as well as a GET: the server chooses whether to answer a request with a
    // stream.
    reading.body = Body::kEvents;
  } else if (type_is(type, "application/json") || (type.empty() && !awaiting)) {
    // A missing type is tolerated only when nothing is awaited; conclude then drops the body
    // anyway.
    reading.body = Body::kJson;
  } else {
    reading.stop(Ending::kFailed, content_type_failure(type));
  }
}

// How the exchange ended, once the transfer is over; a JSON body is handed
// upwards here.
HttpTransport::Outcome conclude(const HttpResult& result, const Reading& reading,
                                std::optional<std::int64_t> awaited,
                                const std::function<std::string(std::string_view)>& deliver) {
  using Outcome = HttpTransport::Outcome;
  // These first two cases stop the transfer from our own callbacks, so they are looked at before
  // what the transfer says about itself.
  if (reading.verdict) return *reading.verdict;
  if (reading.answered) return Outcome{Ending::kDone, {}};
  // Comes before the stream case, so that an exchange we stopped is not taken for a stream to
  // resume.
  if (result.stopped) return Outcome{Ending::kStopped, {}};
  // A stream cut off is taken up again like one that ended.
  if (reading.body == Body::kEvents) return Outcome{Ending::kEnded, {}};
  // A JSON body cut off halfway ends here and is not handed upwards.
  if (!result.ok) return Outcome{Ending::kFailed, network_failure(result)};
  // What answers a notification or an answer of ours carries nothing for us.
  if (!awaited) return Outcome{Ending::kDone, {}};
  if (reading.body == Body::kJson && !reading.json.empty()) {
    // The message goes up before its id is compared, so a JSON body that answers something else is
    // still delivered, and the exchange then fails below.
    if (std::string reason = deliver(reading.json); !reason.empty()) {
      return Outcome{Ending::kBroken, Failure{reason, {}}};
    }
    if (answers(reading.json, *awaited)) return Outcome{Ending::kDone, {}};
  }
  return Outcome{Ending::kFailed, Failure{"respondió sin contestar a la petición", {}}};
}

}  // namespace

// Builds the lines for one request. It takes mutex_, so the caller must not hold it. The lines
// contain copies of the secrets, which the caller wipes after the transfer. The 5 reserved places
// cover Accept, Content-Type, session, version and Last-Event-ID.
std::vector<std::string> HttpTransport::request_headers(
    const std::string& method, const std::optional<std::string>& last_event_id) {
  std::vector<std::string> lines;
  // Room for all at once: a secret copied in is never left behind by a move.
  lines.reserve(5 + headers_.size());
  lines.push_back(method == "POST" ? "Accept: application/json, text/event-stream"
                                   : "Accept: text/event-stream");
  if (method == "POST") lines.push_back("Content-Type: application/json");
  {
    std::lock_guard lock(mutex_);
    if (!session_.empty()) lines.push_back("Mcp-Session-Id: " + session_);
    if (!version_.empty()) lines.push_back("MCP-Protocol-Version: " + version_);
  }
  if (last_event_id && !last_event_id->empty()) lines.push_back("Last-Event-ID: " + *last_event_id);
  for (const SecureString& header : headers_) lines.emplace_back(header.view());
  return lines;
}

// Runs one exchange to its end on the calling worker's thread. `awaited` is the id of the request
// whose answer ends it; without one, an event stream is read until it ends or is stopped. `stream`
// outlives the call, so the next GET can go on from the last event seen here.
HttpTransport::Outcome HttpTransport::perform(const std::string& method,
                                              const std::optional<std::string>& body,
                                              std::optional<std::int64_t> awaited, Worker& worker,
                                              StreamState& stream) {
  HttpRequest request;
  request.method = method;
  request.url = url_;
  request.body = body;
  request.connect_timeout_ms = kClientConnectTimeoutMs;
  request.user_agent = kClientUserAgent;
  request.headers = request_headers(method, method == "GET" ? stream.last_event_id : std::nullopt);
  bool had_session = false;
  {
    // Read before the transfer, because on_head may store a session id from this very response: a
    // 404 to the first POST must count as a failure, not as an expired session.
    std::lock_guard lock(mutex_);
    had_session = !session_.empty();
  }

  Reading reading;
  auto on_event = [&](SseEvent& event) {
    if (event.type != "message" || event.data.empty()) return;  // a priming event
    // Each message is handed upwards first, whether or not it is the answer, as a stream may carry
    // notifications and requests of the server before it.
    if (std::string reason = deliver(event.data); !reason.empty()) {
      reading.stop(Ending::kBroken, Failure{reason, {}});
    } else if (awaited && answers(event.data, *awaited)) {
      reading.answered = true;
    }
  };
  HttpCallbacks callbacks;
  callbacks.keep_going = [&] { return going(worker); };
  callbacks.on_head = [&](const HttpHead& head) {
    // Runs before read_head and before any of the body, so the session is already known when the
    // listener gets the answer and sends its next message.
    if (auto id = find_header(head.headers, "Mcp-Session-Id"); id && method == "POST") {
      keep_session(*id);
    }
    read_head(head, method, awaited.has_value(), had_session, reading);
    return !reading.verdict;
  };
  callbacks.on_chunk = [&](std::string_view chunk) {
    if (reading.body == Body::kJson) {
      reading.json.append(chunk);
      // Checked after appending, so a body of exactly kMaxMessageBytes is accepted and the text
      // can exceed it by no more than one chunk.
      if (reading.json.size() > kMaxMessageBytes) {
        reading.stop(Ending::kBroken, Failure{too_big_reason(kMaxMessageBytes), {}});
      }
    } else if (reading.body == Body::kEvents) {
      if (!reading.events.feed(chunk, on_event)) {
        reading.stop(Ending::kBroken, Failure{too_big_reason(kMaxMessageBytes), {}});
      }
      // Copied only when present: a resumed stream that names no event keeps the position of the
      // one before it.
      if (reading.events.last_event_id()) stream.last_event_id = reading.events.last_event_id();
      if (reading.events.retry_ms()) stream.retry_ms = reading.events.retry_ms();
    }
    return !reading.verdict && !reading.answered;
  };
  HttpResult result = http_perform(request, callbacks);
  // The request held plain copies of the secret headers, needed until the transfer was over.
  for (std::string& line : request.headers) wipe_string(line);

  return conclude(result, reading, awaited,
                  [this](std::string_view text) { return deliver(text); });
}

}  // namespace tovira::mcp
