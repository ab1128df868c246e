#include "app/web_settings.hpp"

namespace tovira::app {

WebKitSettings* make_web_settings(bool mock_capture_devices) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_mock_capture_devices(settings, mock_capture_devices);
  // Clipboard access would reach the preview frame too; the page copies
  // inside user gestures, which needs no such access.
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(
      settings, kCompositing ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                             : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

}  // namespace tovira::app
