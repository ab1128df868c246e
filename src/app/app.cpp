/*
 * Builds the desktop process around one WebKitGTK window and runs it until the GTK main loop
 * returns. Page requests go through the page scheme to the bridge, which works with the registry
 * and context. Events travel the other way: the outbox's wake callback queues an idle source, and
 * the main loop then drains batches into the view as JavaScript. The outbox has to exist before
 * the view, so both sides share an EventTarget that is filled in once the view is made.
 */
#include "app/app.hpp"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>

#include "app/bridge_scripts.hpp"
#include "app/gtk_dialogs.hpp"
#include "app/gtk_opener.hpp"
#include "app/main_window.hpp"
#include "app/outbox.hpp"
#include "app/page_bridge.hpp"
#include "app/page_call.hpp"
#include "app/page_scheme.hpp"
#include "app/page_settings.hpp"
#include "app/web_policy.hpp"
#include "app/web_settings.hpp"
#include "core/cloud/key_store.hpp"
#include "core/host/environment.hpp"
#include "core/mcp/servers.hpp"
#include "core/store/data_dir.hpp"
#include "core/store/documents.hpp"
#include "platform/child_process.hpp"
#include "platform/malloc_arenas.hpp"
#include "platform/system_paths.hpp"

namespace tovira::app {
namespace {

WebKitWebView* make_web_view(WebKitWebContext* context, WebKitUserContentManager* content,
                             bool mock_capture_devices) {
  WebKitSettings* settings = make_web_settings(mock_capture_devices);
  // The web context and content manager can only be set while the view is constructed, so they are
  // passed here as properties.
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                   "user-content-manager", content, "settings", settings, nullptr));
  // The view holds its own reference to the settings, so the one from creation is dropped.
  g_object_unref(settings);
  install_web_policy(view);
  return view;
}

struct EventTarget {
  Outbox* outbox;
  WebKitWebView* view;
};

// Runs on the main loop, where WebKit must be called, wherever the wake came from. Each wake
// queues a one-shot source, hence the removal at the end. The script gets no completion callback,
// so its result and errors go unreported.
gboolean drain_outbox(gpointer data) {
  auto* target = static_cast<EventTarget*>(data);
  target->outbox->drain([view = target->view](const json& batch) {
    std::string script = event_batch_script(batch);
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  });
  return G_SOURCE_REMOVE;
}

// Start-up (the page, the settings, a burst of model details) frees most of
// what it allocated; an idle window should not keep those pages.
constexpr guint kTrimAfterStartSeconds = 5;

gboolean trim_after_start(gpointer) {
  platform::return_free_memory();
  return G_SOURCE_REMOVE;
}

// At the end of the document, after the page's own scripts have run.
void add_driver_script(WebKitUserContentManager* content, const std::string& source) {
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  // The content manager keeps its own reference to the script.
  webkit_user_script_unref(script);
}

Environment app_environment(const std::vector<Route>& routes) {
  Environment env = system_environment();
  env.routes = routes;
  env.program_dir = platform::program_folder();
  env.keys = make_system_keystore();
  env.dialogs = std::make_shared<GtkDialogs>();
  env.opener = std::make_shared<GtkOpener>();
  return env;
}

}  // namespace

int run_app(int argc, char** argv, AppSetup setup) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("no pude abrir Tovira\n", stderr);
    return 1;
  }
  // Everything below lives until the process ends.
  auto* target = new EventTarget{};
  // The callback captures the address of the target, not its contents, which are still null here.
  // The idle source reads them only once the main loop runs.
  auto* outbox = new Outbox([target] { g_idle_add(drain_outbox, target); });
  auto* cancels = new CancelRegistry();
  auto* env = new Environment(app_environment(setup.routes));
  auto* context = new Context{*cancels, *outbox, *env};
  auto* registry = new Registry(std::move(setup.registry));
  auto* bridge = new PageBridge(*registry, *context, *outbox, make_bridge_secret());

  WebKitWebContext* web_context = webkit_web_context_new_ephemeral();
  register_page_scheme(
      web_context, setup.pages,
      [bridge](WebKitURISchemeRequest* request) { bridge->answer(request); },
      [env](std::string_view page) {
        // The settings document is read at every call, so a page served later carries the settings
        // stored by then.
        std::string text =
            page_with_settings(page, read_document(resolve_data_dir(*env), kSettingsDocument));
        return kCompositing ? text : page_without_blur(text);
      });
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Bridge and driver script go into the content manager before the page starts loading.
  bridge->install(content);
  if (!setup.driver_script.empty()) add_driver_script(content, setup.driver_script);
  WebKitWebView* view = make_web_view(web_context, content, setup.mock_capture_devices);
  *target = EventTarget{outbox, view};

  GtkWidget* window = make_main_window(view);
  webkit_web_view_load_uri(view, kStartPage);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  g_timeout_add_seconds(kTrimAfterStartSeconds, trim_after_start, nullptr);
  gtk_main();

  // Running tasks are not waited for: they end with the process, and the
  // tool servers' process groups with them; remote ones are told their
  // sessions end.
  tovira::mcp::servers().stop_all();
  tovira::platform::end_all_children();
  std::fflush(nullptr);
  // Skips static destructors and exit handlers, which tasks still running could collide with. It
  // does not flush stdio either, hence the flush just before.
  _exit(0);
}

}  // namespace tovira::app
