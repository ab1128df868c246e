/*
 * Serves the app scheme from embedded files and routes posted calls to the bridge.
 * register_page_scheme stores the files and callbacks in one PageServer, which WebKit passes to
 * serve with each request. serve checks the origin, then the call path, then looks for a file;
 * what matches none of these gets a 404. Answers end in respond, whether their body is static data
 * or generated text.
 */
#include "app/page_scheme.hpp"

#include <string>

namespace tovira::app {
namespace {

constexpr std::string_view kNotFound = "No encontrado";

struct PageServer {
  std::span<const EmbeddedFile> files;
  CallRoute calls;
  StartPageText start_page;
};

// Borrows body: the stream takes its own reference, so callers still release theirs afterwards.
void respond(WebKitURISchemeRequest* request, unsigned status, const char* reason,
             std::string_view content_type, GBytes* body) {
  // A string_view need not end in NUL, which the C functions below require, hence the copy.
  const std::string type(content_type);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// The bytes are neither copied nor freed, so data must stay valid for as long as WebKit may read
// it; use this only for data that lives as long as the process.
void respond_static(WebKitURISchemeRequest* request, unsigned status, const char* reason,
                    std::string_view content_type, const void* data, std::size_t size) {
  GBytes* body = g_bytes_new_static(data, size);
  respond(request, status, reason, content_type, body);
  g_bytes_unref(body);
}

void not_found(WebKitURISchemeRequest* request) {
  respond_static(request, 404, "Not Found", "text/plain; charset=utf-8", kNotFound.data(),
                 kNotFound.size());
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& server = *static_cast<const PageServer*>(data);
  if (!is_app_uri(webkit_uri_scheme_request_get_uri(request))) {
    not_found(request);
    return;
  }
  std::string_view path = webkit_uri_scheme_request_get_path(request);
  // Tested before the file lookup, so this path never yields a file: a GET, or a POST with no
  // route set, is answered with 404.
  if (path == kCallPath) {
    if (server.calls &&
        std::string_view(webkit_uri_scheme_request_get_http_method(request)) == "POST") {
      server.calls(request);
    } else {
      not_found(request);
    }
    return;
  }
  const EmbeddedFile* file = find_page(server.files, path);
  if (file == nullptr) {
    not_found(request);
    return;
  }
  // The page must also exist among the embedded files, since its text is the input that start_page
  // works from.
  if (path == kStartPagePath && server.start_page) {
    std::string_view embedded(reinterpret_cast<const char*>(file->data), file->size);
    respond_text(request, content_type_for(file->path), server.start_page(embedded));
    return;
  }
  respond_static(request, 200, "OK", content_type_for(file->path), file->data, file->size);
}

}  // namespace

void respond_text(WebKitURISchemeRequest* request, std::string_view content_type,
                  std::string text) {
  // Moved to the heap before data() is taken, because a short string keeps its characters inside
  // the object and moving it would change their address. The GBytes deletes the string when its
  // last reference goes.
  auto* kept = new std::string(std::move(text));
  GBytes* body = g_bytes_new_with_free_func(
      kept->data(), kept->size(), [](gpointer kept) { delete static_cast<std::string*>(kept); },
      kept);
  respond(request, 200, "OK", content_type, body);
  g_bytes_unref(body);
}

bool is_app_uri(std::string_view uri) {
  return uri.starts_with(kAppOrigin);
}

void register_page_scheme(WebKitWebContext* context, std::span<const EmbeddedFile> files,
                          CallRoute calls, StartPageText start_page) {
  // Lives as long as the process, like the context that uses it.
  auto* server = new PageServer{files, std::move(calls), std::move(start_page)};
  // No destroy function is given, in keeping with a server object that is never freed.
  webkit_web_context_register_uri_scheme(context, kAppScheme, serve, server, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace tovira::app
