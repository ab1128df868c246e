#pragma once
#include <webkit2/webkit2.h>

namespace tovira::app {

// The web view's settings: media capture on (dictation), clipboard access
// and hardware compositing off. Tests give the page a fake microphone.
// The caller owns the returned reference.
WebKitSettings* make_web_settings(bool mock_capture_devices);

}  // namespace tovira::app
