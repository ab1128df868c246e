#pragma once
#include <webkit2/webkit2.h>

#include <string_view>

namespace tovira::app {

// Where a frame may navigate: the app's own pages, and the blank and
// srcdoc documents of frames. Everything else is refused, so the window can
// never leave the app page.
bool navigation_allowed(std::string_view uri);

// Navigation and new-window policy, permission requests (the microphone
// for the app page only), and script dialogs (dismissed without showing).
void install_web_policy(WebKitWebView* view);

}  // namespace tovira::app
