#pragma once
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace tovira::app {

// The page's settings document in the data directory.
inline constexpr const char* kSettingsDocument = "ajustes.json";
// The element of the start page that carries the stored settings, empty as
// the page is embedded.
inline constexpr std::string_view kSettingsElement =
    R"(<script id="ajustes" type="application/json"></script>)";

// The start page with `settings` (what reading the settings document gives:
// null when there is none) written into its settings element as JSON, so
// the page has them before it can make its first call. Every "<", ">" and
// "&" is written as a \u escape: the text can never close the element.
// A page without the element is returned as it is.
std::string page_with_settings(std::string_view page, const json& settings);

// The start page's root element, as the page is embedded.
inline constexpr std::string_view kRootElement = R"(<html lang="es">)";

// The start page with the class "noblur" on its root element, for a web view
// that draws no backdrop filter: the page's translucent surfaces, which rely
// on blurring what lies behind them, turn opaque. A page without that root
// element is returned as it is.
std::string page_without_blur(std::string_view page);

}  // namespace tovira::app
