#include "app/page_scheme.hpp"

#include <string>

namespace tovira::app {
namespace {

constexpr std::string_view kNotFound = "No encontrado";

void respond(WebKitURISchemeRequest* request, unsigned status, const char* reason,
             const std::string& content_type, const void* data, std::size_t size) {
  GInputStream* body =
      g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(body, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(body);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& files = *static_cast<const std::span<const EmbeddedFile>*>(data);
  const EmbeddedFile* file = nullptr;
  if (is_app_uri(webkit_uri_scheme_request_get_uri(request))) {
    file = find_page(files, webkit_uri_scheme_request_get_path(request));
  }
  if (file == nullptr) {
    respond(request, 404, "Not Found", "text/plain; charset=utf-8", kNotFound.data(),
            kNotFound.size());
    return;
  }
  respond(request, 200, "OK", std::string(content_type_for(file->path)), file->data, file->size);
}

}  // namespace

bool is_app_uri(std::string_view uri) {
  return uri.starts_with(kAppOrigin);
}

void register_page_scheme(WebKitWebContext* context, std::span<const EmbeddedFile> files) {
  // Lives as long as the process, like the context that uses it.
  auto* served = new std::span<const EmbeddedFile>(files);
  webkit_web_context_register_uri_scheme(context, kAppScheme, serve, served, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace tovira::app
