#pragma once
#include <webkit2/webkit2.h>

#include <string>

#include "app/outbox.hpp"
#include "core/host/context.hpp"
#include "core/host/registry.hpp"

namespace tovira::app {

// Connects window.bridge of the top-level app page to the registry. Calls
// arrive on the window thread; inline commands run there, task commands on
// their own threads; every answer goes back through the outbox, so that it
// reaches the page after the events its command emitted before it ended.
class PageBridge {
 public:
  PageBridge(const Registry& registry, Context& context, Outbox& outbox, std::string secret)
      : registry_(registry), context_(context), outbox_(outbox), secret_(std::move(secret)) {}

  // Registers the handler in the bridge world and adds the two scripts, both
  // for the top frame only.
  void install(WebKitUserContentManager* manager);

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  void handle(JSCValue* value, WebKitScriptMessageReply* reply);

  const Registry& registry_;
  Context& context_;
  Outbox& outbox_;
  std::string secret_;
};

}  // namespace tovira::app
