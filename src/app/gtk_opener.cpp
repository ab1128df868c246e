/*
 * Opens links and files with the desktop's default program. Each public method checks on the
 * calling thread that a handler exists and throws CommandError if there is none, then hands a
 * heap-allocated URI to launch through the default main context. The outcome arrives later in
 * on_launched, so a failure at that stage reaches only stderr, not the caller.
 */
#include "app/gtk_opener.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdio>

#include "core/host/command_error.hpp"
#include "platform/os_error.hpp"

namespace tovira::app {
namespace {

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  auto* uri = static_cast<char*>(data);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
    std::fprintf(stderr, "tovira: no pude abrir %s: %s\n", uri, error->message);
    g_error_free(error);
  }
  // Last owner of the URI: it has to outlive the asynchronous launch, so it is freed here on
  // success and failure alike.
  g_free(uri);
}

// Starts the launch on the window thread, whose loop delivers its outcome.
gboolean launch(gpointer data) {
  auto* uri = static_cast<char*>(data);
  GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gdk_display_get_default());
  g_app_info_launch_default_for_uri_async(uri, G_APP_LAUNCH_CONTEXT(context), nullptr, on_launched,
                                          uri);
  g_object_unref(context);
  return G_SOURCE_REMOVE;
}

// Only the existence of a handler matters, so its reference is dropped at once; the launch looks
// up the default again by itself.
void require_handler(GAppInfo* handler, const std::string& what) {
  if (handler == nullptr) throw CommandError("No hay ningún programa para abrir " + what);
  g_object_unref(handler);
}

}  // namespace

void GtkOpener::open_url(const std::string& url) {
  char* scheme = g_uri_parse_scheme(url.c_str());
  GAppInfo* handler = scheme ? g_app_info_get_default_for_uri_scheme(scheme) : nullptr;
  g_free(scheme);
  require_handler(handler, url);
  g_main_context_invoke(nullptr, launch, g_strdup(url.c_str()));
}

void GtkOpener::open_path(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    // A file that is simply absent leaves error clear, so one is set to give the exception its
    // text.
    if (!error) error = std::make_error_code(std::errc::no_such_file_or_directory);
    throw CommandError(os_error_text(error));
  }
  GFile* file = g_file_new_for_path(path.c_str());
  GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                      G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  GAppInfo* handler = nullptr;
  if (info != nullptr) {
    handler = g_app_info_get_default_for_type(g_file_info_get_content_type(info), FALSE);
    g_object_unref(info);
  }
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  // With no handler the next call throws, so the URI has to be freed before it.
  if (handler == nullptr) g_free(uri);
  require_handler(handler, path.string());
  g_main_context_invoke(nullptr, launch, uri);
}

}  // namespace tovira::app
