/*
 * Sorts a failed secret-store call into "could not be reached" or "failed", and throws the
 * matching CommandError. The error's domain and code decide, together with the state of the call's
 * deadline.
 */
#include "core/cloud/secret_errors.hpp"

#include <libsecret/secret.h>

#include <string>

#include "core/host/command_error.hpp"

namespace tovira {
namespace {

bool service_unreachable(const GError* error) {
  if (error->domain == G_IO_ERROR) return true;  // socket, closed bus, cancelled, ...
  // A locked keyring counts as unreachable, while other libsecret errors are failures of a store
  // that did answer.
  if (error->domain == SECRET_ERROR) return error->code == SECRET_ERROR_IS_LOCKED;
  if (error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_TIMED_OUT:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_ADDRESS_IN_USE:
    case G_DBUS_ERROR_BAD_ADDRESS:
    case G_DBUS_ERROR_AUTH_FAILED:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      return true;
    default:
      return false;
  }
}

std::string cause_of(GError* error, GCancellable* deadline) {
  // Checked first, since after a timeout the error's own text would speak of a cancelled operation
  // rather than a late service.
  if (g_cancellable_is_cancelled(deadline)) {
    return "el servicio de secretos no respondió a tiempo";
  }
  // Remote errors read "GDBus.Error:org.freedesktop...: text"; keep the text.
  if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
  return error->message ? error->message : "error desconocido";
}

}  // namespace

void throw_store_error(GError* error, GCancellable* deadline) {
  bool unreachable = service_unreachable(error) || g_cancellable_is_cancelled(deadline);
  // The cause is copied into a string before the error that owns the message is freed.
  std::string cause = cause_of(error, deadline);
  g_error_free(error);
  if (unreachable) {
    // Forget the cached service connection so that the next call starts afresh.
    secret_service_disconnect();
    throw CommandError("Couldn't access platform secure storage: " + cause);
  }
  throw CommandError("Platform secure storage failure: " + cause);
}

}  // namespace tovira
