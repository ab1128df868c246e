#pragma once
#include <webkit2/webkit2.h>

namespace tovira::app {

// Whether the web view composites with the graphics card. Compositing costs
// about a third more memory and the page needs none; without it WebKit draws
// no backdrop filter, so the start page is told (page_without_blur).
inline constexpr bool kCompositing = false;

// The web view's settings: media capture on (dictation), clipboard access
// off and compositing as kCompositing says. Tests give the page a fake
// microphone.
// The caller owns the returned reference.
WebKitSettings* make_web_settings(bool mock_capture_devices);

}  // namespace tovira::app
