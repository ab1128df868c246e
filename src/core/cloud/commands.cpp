#include "core/cloud/key_vault.hpp"
#include "core/cloud/relay.hpp"
#include "core/host/command_error.hpp"
#include "core/host/command_table.hpp"

namespace tovira {
namespace {

KeyStore& key_store(const Context& context) {
  if (!context.env.keys) {
    throw CommandError("Couldn't access platform secure storage: no hay almacén de llaves");
  }
  return *context.env.keys;
}

}  // namespace

void register_cloud_commands(Registry& registry) {
  // The keyring may take seconds to answer (a locked collection, a prompt, a
  // Secret Service that never replies): never on the window thread, and
  // never on the short tasks' few workers, since a prompt waits on a person.
  registry.add("key_set", RunMode::kLong, [](const Args& args, Context& context) {
    std::string provider = args.text("provider");
    SecureString key(args.text("key"));
    vault_store(key_store(context), provider, key.view());
    return json(nullptr);
  });
  registry.add("key_has", RunMode::kLong, [](const Args& args, Context& context) {
    std::vector<std::string> providers = args.texts("providers");
    if (!context.env.keys) return json::array();
    return json(vault_has(*context.env.keys, providers));
  });
  registry.add("key_del", RunMode::kLong, [](const Args& args, Context& context) {
    std::string provider = args.text("provider");
    vault_erase(key_store(context), provider);
    return json(nullptr);
  });
  // A provider far away with no limit on a whole call: long, like the streams.
  registry.add("cloud_get", RunMode::kLong, [](const Args& args, Context& context) {
    std::string provider = args.text("provider");
    std::string url = args.text("url");
    return cloud_get(context.env, provider, url);
  });
  registry.add("cloud_stream", RunMode::kLong, [](const Args& args, Context& context) {
    CloudStreamCall call{args.text("id"), args.text("provider"), args.text("url"),
                         args.value("body")};
    cloud_stream(call, context);
    return json(nullptr);
  });
}

}  // namespace tovira
