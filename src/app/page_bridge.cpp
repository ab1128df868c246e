#include "app/page_bridge.hpp"

#include <memory>
#include <optional>

#include "app/bridge_scripts.hpp"
#include "app/page_call.hpp"
#include "app/page_scheme.hpp"

namespace tovira::app {
namespace {

// Far above any call the page makes (attachments included), low enough that
// a flood cannot take the memory before it is refused.
constexpr gsize kMaxCallBytes = gsize{256} << 20;

// A call kept until its command ends; answered and released on the window
// thread only, where WebKit's objects may be used.
class PendingCall {
 public:
  explicit PendingCall(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  ~PendingCall() { g_object_unref(request_); }
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;

  void finish(const Outcome& outcome) {
    respond_text(request_, "application/json; charset=utf-8", call_answer_text(outcome));
  }

 private:
  WebKitURISchemeRequest* request_;
};

Outcome refusal(const char* message) {
  return Outcome{false, nullptr, message};
}

// WebKit names no origin on the page's own calls, and a frame can leave out
// its referrer, so the secret decides; a call that does name another origin
// or page is refused before its body is even read.
bool from_elsewhere(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (headers == nullptr) return false;
  const char* origin = soup_message_headers_get_one(headers, "Origin");
  const char* referrer = soup_message_headers_get_one(headers, "Referer");
  return (origin != nullptr && origin != kAppOriginName) ||
         (referrer != nullptr && !is_app_uri(referrer));
}

std::optional<std::string> read_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return std::nullopt;
  std::string text;
  char piece[64 * 1024];
  gssize got = 0;
  while ((got = g_input_stream_read(stream, piece, sizeof piece, nullptr, nullptr)) > 0 &&
         text.size() + static_cast<gsize>(got) <= kMaxCallBytes) {
    text.append(piece, static_cast<std::size_t>(got));
  }
  g_object_unref(stream);
  if (got != 0) return std::nullopt;  // a read failed, or the call is too large
  return text;
}

}  // namespace

void PageBridge::install(WebKitUserContentManager* manager) const {
  WebKitUserScript* script = webkit_user_script_new(
      page_world_script(secret_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void PageBridge::answer(WebKitURISchemeRequest* request) {
  auto pending = std::make_shared<PendingCall>(request);
  if (from_elsewhere(request)) {
    pending->finish(refusal(kCallRefused));
    return;
  }
  std::optional<std::string> text = read_body(request);
  if (!text) {
    pending->finish(refusal(kCallMalformed));
    return;
  }
  PageCallRead read = read_page_call(*text, secret_);
  if (!read.call) {
    pending->finish(refusal(read.error.c_str()));
    return;
  }
  registry_.dispatch(read.call->cmd, read.call->args, context_,
                     [this, pending = std::move(pending)](Outcome outcome) mutable {
                       // Moved into the queued work so that the last reference
                       // goes on the window thread, never on a worker.
                       outbox_.post([pending = std::move(pending), outcome = std::move(outcome)] {
                         pending->finish(outcome);
                       });
                     });
}

}  // namespace tovira::app
