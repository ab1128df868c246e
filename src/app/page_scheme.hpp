#pragma once
#include <webkit2/webkit2.h>

#include <span>
#include <string_view>

#include "app/embedded_pages.hpp"

namespace tovira::app {

// The embedded pages live under tovira://app/, a secure, CORS-enabled scheme
// (never "local": that would break fetch, modules and workers).
inline constexpr const char* kAppScheme = "tovira";
inline constexpr std::string_view kAppOrigin = "tovira://app/";
inline constexpr const char* kStartPage = "tovira://app/index.html";

bool is_app_uri(std::string_view uri);

// Serves files (which must outlive the context) under the app scheme.
void register_page_scheme(WebKitWebContext* context, std::span<const EmbeddedFile> files);

}  // namespace tovira::app
