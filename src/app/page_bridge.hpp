#pragma once
#include <webkit2/webkit2.h>

#include <string>

#include "app/outbox.hpp"
#include "core/host/context.hpp"
#include "core/host/registry.hpp"

namespace tovira::app {

// Connects window.bridge of the top-level app page to the registry. Calls
// are posted to the app scheme and arrive on the window thread; inline
// commands run there, task commands on workers; every answer goes back
// through the outbox, so that it reaches the page after the events its
// command emitted before it ended. A call is run only when it comes from the
// app's own origin and carries this launch's secret.
class PageBridge {
 public:
  PageBridge(const Registry& registry, Context& context, Outbox& outbox, std::string secret)
      : registry_(registry), context_(context), outbox_(outbox), secret_(std::move(secret)) {}

  // Adds the bridge script to the page's world, top frame only.
  void install(WebKitUserContentManager* manager) const;
  // One call posted by the page; answered now or when its command ends.
  void answer(WebKitURISchemeRequest* request);

 private:
  const Registry& registry_;
  Context& context_;
  Outbox& outbox_;
  std::string secret_;
};

}  // namespace tovira::app
