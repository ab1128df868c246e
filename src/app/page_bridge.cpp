#include "app/page_bridge.hpp"

#include <memory>

#include "app/bridge_scripts.hpp"
#include "app/page_call.hpp"

namespace tovira::app {
namespace {

// A reply kept until its command ends; answered and released on the window
// thread only, where its JavaScript context may be used.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // The result goes as JSON text; an error rejects with the plain message.
  void finish(const Outcome& outcome) {
    if (!outcome.ok) {
      webkit_script_message_reply_return_error_message(reply_, outcome.error.c_str());
      return;
    }
    JSCValue* text = jsc_value_new_string(context_, to_compact(outcome.value).c_str());
    webkit_script_message_reply_return_value(reply_, text);
    g_object_unref(text);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// world null: the page's own world.
void add_top_frame_script(WebKitUserContentManager* manager, const std::string& source,
                          const char* world) {
  constexpr auto kFrames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  constexpr auto kWhen = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), kFrames, kWhen, world, nullptr,
                                               nullptr)
            : webkit_user_script_new(source.c_str(), kFrames, kWhen, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

void PageBridge::install(WebKitUserContentManager* manager) {
  std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandler,
                                                                         kBridgeWorld);
  add_top_frame_script(manager, bridge_world_script(), kBridgeWorld);
  add_top_frame_script(manager, page_world_script(secret_), nullptr);
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<PageBridge*>(self)->handle(value, reply);
  return TRUE;
}

void PageBridge::handle(JSCValue* value, WebKitScriptMessageReply* reply) {
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, kCallMalformed);
    return;
  }
  char* text = jsc_value_to_string(value);
  PageCallRead read = read_page_call(text, secret_);
  g_free(text);
  if (!read.call) {
    webkit_script_message_reply_return_error_message(reply, read.error.c_str());
    return;
  }
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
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
