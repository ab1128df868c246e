// Provider keys in the desktop's Secret Service (GNOME Keyring, KWallet...)
// through libsecret: one item per provider with the attributes service
// "Tovira" and account = provider id, labelled provider id + ".Tovira".
#include <libsecret/secret.h>

#include "core/cloud/key_store.hpp"
#include "core/cloud/secret_call_deadline.hpp"
#include "core/cloud/secret_errors.hpp"
#include "core/host/command_error.hpp"
#include "core/text/utf8.hpp"

namespace tovira {
namespace {

constexpr const char* kService = "Tovira";

const SecretSchema* key_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "co.tovira.modelos.ProviderKey";
    // Items are found by their two attributes alone.
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// The attribute table of one provider's item; the strings stay owned by the
// caller, who keeps them alive for the call.
class Attributes {
 public:
  explicit Attributes(const std::string& provider)
      : table_(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table_, const_cast<char*>("service"), const_cast<char*>(kService));
    g_hash_table_insert(table_, const_cast<char*>("account"), const_cast<char*>(provider.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  GHashTable* get() const { return table_; }

 private:
  GHashTable* table_;
};

// A bus that goes away must not end the program (GLib's shared session
// connection would otherwise raise SIGTERM when it closes).
void keep_running_if_bus_closes(GCancellable* cancellable) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &error);
  if (!bus) throw_store_error(error, cancellable);
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  g_object_unref(bus);
}

class SecretServiceStore : public KeyStore {
 public:
  void write(const std::string& provider, const SecureString& key) override {
    SecretCallDeadline deadline;
    keep_running_if_bus_closes(deadline.cancellable());
    Attributes attributes(provider);
    std::string label = provider + "." + kService;
    // Stored with its length, so a key holding a NUL byte is kept whole;
    // libsecret copies it into memory of its own that it wipes.
    SecretValue* value =
        secret_value_new(key.view().data(), static_cast<gssize>(key.size()), "text/plain");
    GError* error = nullptr;
    secret_password_storev_binary_sync(key_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                       label.c_str(), value, deadline.cancellable(), &error);
    secret_value_unref(value);
    if (error) throw_store_error(error, deadline.cancellable());
  }

  std::optional<SecureString> read(const std::string& provider) override {
    SecretCallDeadline deadline;
    keep_running_if_bus_closes(deadline.cancellable());
    Attributes attributes(provider);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookupv_binary_sync(key_schema(), attributes.get(),
                                                             deadline.cancellable(), &error);
    if (error) throw_store_error(error, deadline.cancellable());
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::optional<SecureString> key;
    std::string_view text(bytes, length);
    if (is_valid_utf8(text)) key.emplace(text);
    secret_value_unref(value);  // libsecret zeroes its copy
    return key;
  }

  void erase(const std::string& provider) override {
    SecretCallDeadline deadline;
    keep_running_if_bus_closes(deadline.cancellable());
    Attributes attributes(provider);
    GError* error = nullptr;
    // FALSE without an error means there was nothing to remove.
    secret_password_clearv_sync(key_schema(), attributes.get(), deadline.cancellable(), &error);
    if (error) throw_store_error(error, deadline.cancellable());
  }
};

}  // namespace

std::shared_ptr<KeyStore> make_system_keystore() {
  return std::make_shared<SecretServiceStore>();
}

}  // namespace tovira
