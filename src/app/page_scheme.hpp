#pragma once
#include <webkit2/webkit2.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "app/embedded_pages.hpp"

namespace tovira::app {

// The embedded pages live under tovira://app/, a secure, CORS-enabled scheme
// (never "local": that would break fetch, modules and workers).
inline constexpr const char* kAppScheme = "tovira";
inline constexpr std::string_view kAppOrigin = "tovira://app/";
// The same origin as an Origin header names it: without the last slash.
inline constexpr std::string_view kAppOriginName = kAppOrigin.substr(0, kAppOrigin.size() - 1);
inline constexpr const char* kStartPage = "tovira://app/index.html";
inline constexpr std::string_view kStartPagePath = "/index.html";
// Where the page's bridge posts its calls; never a file.
inline constexpr std::string_view kCallPath = "/llamada";

bool is_app_uri(std::string_view uri);

// Takes the requests posted to kCallPath and answers each, now or later.
using CallRoute = std::function<void(WebKitURISchemeRequest*)>;

// The text served for the start page, made from the page as embedded;
// asked again each time the page is loaded.
using StartPageText = std::function<std::string(std::string_view embedded)>;

// Serves files (which must outlive the context) under the app scheme, the
// start page through start_page when given, and hands what is posted to
// kCallPath to calls (refused when there is none).
void register_page_scheme(WebKitWebContext* context, std::span<const EmbeddedFile> files,
                          CallRoute calls = {}, StartPageText start_page = {});

// Finishes a request of the app scheme as 200 OK with this text as its body,
// kept without a copy until WebKit is done with it.
void respond_text(WebKitURISchemeRequest* request, std::string_view content_type, std::string text);

}  // namespace tovira::app
