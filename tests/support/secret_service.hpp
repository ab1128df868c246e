#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace tovira::test {

// A private D-Bus session bus with an unlocked GNOME Keyring on it (a real
// Secret Service), living in a temporary folder. It also points this test
// process's DBUS_SESSION_BUS_ADDRESS at that bus, which GLib reads once per
// process, so a process has at most one: use shared_secret_service().
class SecretServiceSession {
 public:
  SecretServiceSession();
  ~SecretServiceSession();
  SecretServiceSession(const SecretServiceSession&) = delete;
  SecretServiceSession& operator=(const SecretServiceSession&) = delete;

  // Variables for a child (BridgeProcess) that must use this keyring.
  std::map<std::string, std::string> environment() const;

 private:
  void start();
  void wait_for_service() const;

  TempDir dir_;
  std::string address_;
  pid_t bus_pid_ = -1;
  pid_t keyring_pid_ = -1;
};

// The one session of this test process, started on first use.
SecretServiceSession& shared_secret_service();

// What the shared session's keyring holds under service "Tovira" and this
// account, read straight through libsecret (not through Tovira's code).
struct KeyringItem {
  std::string label;
  std::string secret;
};
std::vector<KeyringItem> keyring_items(const std::string& account);

// Writes an item with raw secret bytes under service "Tovira" and account
// into the shared session's keyring, the way another program could.
void store_raw_secret(const std::string& account, const std::string& bytes);

}  // namespace tovira::test
