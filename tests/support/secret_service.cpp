/*
 * Starts a private D-Bus daemon and a GNOME Keyring on it, then reads and writes that keyring
 * directly through libsecret. The order in start matters: the bus prints its address, the keyring
 * is launched with that address, and the address goes into this process's environment before GLib
 * first connects. keyring_items and store_raw_secret call shared_secret_service first, so the
 * session is up before libsecret looks for a bus. Both child processes are stopped when the
 * session ends or its start fails.
 */
#include "support/secret_service.hpp"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace tovira::test {
namespace {

constexpr const char* kPassword = "tovira-test";

// A session bus without service activation, so that nothing but the keyring
// started here can ever answer for the Secret Service (and none is left over).
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Starts a program with extra variables; stdin/stdout of the child are the
// given descriptors (-1: /dev/null), stderr is dropped.
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            int in_fd, int out_fd) {
  // The parent returns at once with the child's pid, and everything below the next two checks runs
  // in the child.
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid > 0) return pid;
  int null_fd = open("/dev/null", O_RDWR);
  dup2(in_fd >= 0 ? in_fd : null_fd, 0);
  dup2(out_fd >= 0 ? out_fd : null_fd, 1);
  dup2(null_fd, 2);
  closefrom(3);  // above all the other ends of the pipes, or stdin never ends
  // These variables are added to the inherited environment and replace those of the same name.
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // Reached when execvp fails. _exit skips the exit handlers and static destructors copied from
  // the parent. The parent is not told directly; it notices through an empty address or a service
  // that never appears.
  _exit(127);
}

void stop(pid_t pid) {
  // A pid of -1 means the process was never started; kill would take -1 as every process it may
  // signal, and 0 as its own group.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

std::string read_first_line(int fd) {
  // Reading stops at a line break, at end of file or on an error, so an empty result can mean that
  // the writer exited without printing.
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

const SecretSchema* tovira_schema() {
  static const SecretSchema schema = [] {
    // Zeroing the struct leaves the attribute after "account" without a name, which ends the list
    // for libsecret.
    SecretSchema s{};
    s.name = "tovira.test";
    // Items are matched by their attributes alone, so those stored under a different schema name
    // are found too.
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

GHashTable* attributes_of(const std::string& account) {
  // The table has no free functions and borrows its strings, so account must outlive it and unref
  // releases just the table.
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>("Tovira"));
  g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  return table;
}

[[noreturn]] void fail(const char* what, GError* error) {
  // The message belongs to the GError, so it is copied into text before the error is freed.
  std::string text = std::string(what) + ": " + (error ? error->message : "?");
  if (error) g_error_free(error);
  throw std::runtime_error(text);
}

}  // namespace

SecretServiceSession::SecretServiceSession() {
  try {
    start();
  } catch (...) {
    // A destructor does not run for an object whose constructor threw, so the children started so
    // far are stopped here.
    stop(keyring_pid_);
    stop(bus_pid_);
    throw;
  }
}

void SecretServiceSession::start() {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  bus_pid_ =
      spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, -1, pipe_fds[1]);
  // The parent must drop its own write end, or read_first_line would never see end of file if the
  // daemon died without printing an address.
  close(pipe_fds[1]);
  address_ = read_first_line(pipe_fds[0]);
  close(pipe_fds[0]);
  if (address_.empty()) throw std::runtime_error("dbus-daemon gave no address");

  auto folder = [this](const char* name) {
    std::filesystem::create_directories(dir_ / name);
    // The mode is set explicitly because the umask affects create_directories, and XDG_RUNTIME_DIR
    // has to be private to its user.
    chmod((dir_ / name).c_str(), 0700);
    return (dir_ / name).string();
  };
  // Home, data and runtime folders all lie in the temporary folder, which keeps the daemon away
  // from the user's own keyrings.
  std::map<std::string, std::string> env{{"DBUS_SESSION_BUS_ADDRESS", address_},
                                         {"HOME", folder("home")},
                                         {"XDG_DATA_HOME", folder("data")},
                                         {"XDG_RUNTIME_DIR", folder("run")}};
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  keyring_pid_ = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                       env, pipe_fds[0], -1);
  close(pipe_fds[0]);
  ssize_t written = write(pipe_fds[1], kPassword, std::char_traits<char>::length(kPassword));
  // Closing the write end gives the daemon the end of input that completes the password.
  close(pipe_fds[1]);
  if (written <= 0) throw std::runtime_error("could not hand the keyring its password");

  setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  wait_for_service();
}

SecretServiceSession::~SecretServiceSession() {
  // The keyring goes first, while the bus it is connected to still runs.
  stop(keyring_pid_);
  stop(bus_pid_);
}

void SecretServiceSession::wait_for_service() const {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) fail("session bus", error);
  // Connections from g_bus_get_sync end the process by default when the bus closes.
  g_dbus_connection_set_exit_on_close(bus, FALSE);  // the bus is stopped at exit
  // Asks up to 200 times with pauses of 50 ms, so about ten seconds of waiting before giving up. A
  // failed call leaves reply null and counts as not owned yet.
  for (int attempt = 0; attempt < 200; ++attempt) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    if (owned) {
      g_object_unref(bus);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  g_object_unref(bus);
  throw std::runtime_error("gnome-keyring-daemon did not appear on the bus");
}

std::map<std::string, std::string> SecretServiceSession::environment() const {
  return {{"DBUS_SESSION_BUS_ADDRESS", address_}};
}

SecretServiceSession& shared_secret_service() {
  // Built on the first call and destroyed at normal process exit. If the constructor throws, the
  // next call tries again.
  static SecretServiceSession session;
  return session;
}

std::vector<KeyringItem> keyring_items(const std::string& account) {
  shared_secret_service();
  GHashTable* attributes = attributes_of(account);
  GError* error = nullptr;
  GList* found = secret_password_searchv_sync(
      tovira_schema(), attributes,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                     SECRET_SEARCH_LOAD_SECRETS),
      nullptr, &error);
  g_hash_table_unref(attributes);
  if (error) fail("search", error);
  std::vector<KeyringItem> items;
  // No match is a null list without an error, so the loop is skipped and the result is empty.
  for (GList* at = found; at; at = at->next) {
    auto* item = static_cast<SecretRetrievable*>(at->data);
    KeyringItem entry;
    gchar* label = secret_retrievable_get_label(item);
    entry.label = label ? label : "";
    g_free(label);
    if (SecretValue* value = secret_retrievable_retrieve_secret_sync(item, nullptr, nullptr)) {
      gsize length = 0;
      const gchar* bytes = secret_value_get(value, &length);
      // The length is passed along so that zero bytes inside the secret survive; the copy is made
      // before unref can free the buffer.
      entry.secret.assign(bytes, length);
      secret_value_unref(value);
    }
    items.push_back(entry);
  }
  g_list_free_full(found, g_object_unref);
  return items;
}

void store_raw_secret(const std::string& account, const std::string& bytes) {
  shared_secret_service();
  GHashTable* attributes = attributes_of(account);
  SecretValue* value =
      secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
  GError* error = nullptr;
  // The account doubles as the item's label. An item with the same attributes in the default
  // collection is replaced.
  secret_password_storev_binary_sync(tovira_schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                     account.c_str(), value, nullptr, &error);
  secret_value_unref(value);
  g_hash_table_unref(attributes);
  if (error) fail("store", error);
}

}  // namespace tovira::test
