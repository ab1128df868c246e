/*
 * Decides what the web view may do through three signal handlers that install_web_policy connects.
 * Each returns TRUE once it has settled a request, which stops WebKit's default handling.
 * Navigation and microphone use both rest on is_app_uri, so a change to the app origin affects
 * both.
 */
#include "app/web_policy.hpp"

#include "app/page_scheme.hpp"

namespace tovira::app {
namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // New windows are refused whatever their address, app pages included.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // What remains is the decision on a response, which FALSE leaves to WebKit's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri != nullptr && navigation_allowed(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// A request for microphone and camera together does not count as a microphone request, so it is
// denied whole rather than granted in part.
bool is_microphone_request(WebKitPermissionRequest* request) {
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return false;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  return webkit_user_media_permission_is_for_audio_device(media) &&
         !webkit_user_media_permission_is_for_video_device(media) &&
         !webkit_user_media_permission_is_for_display_device(media);
}

// Goes by the address of the page the view shows; while the view has none, the request is denied.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  const char* page = webkit_web_view_get_uri(view);
  if (is_microphone_request(request) && page != nullptr && is_app_uri(page)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

// A preview frame may call alert() in a loop; nothing is shown, confirm()
// answers false and prompt() null.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer) {
  return TRUE;
}

}  // namespace

// App addresses match by prefix but the two about: addresses only exactly, so "about:blank#x" is
// refused.
bool navigation_allowed(std::string_view uri) {
  return is_app_uri(uri) || uri == "about:blank" || uri == "about:srcdoc";
}

void install_web_policy(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

}  // namespace tovira::app
