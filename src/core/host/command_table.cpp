/*
 * Builds the command table by passing one Registry through each subsystem's register function.
 * Registry::add overwrites an existing name, so a later call here would win over an earlier one.
 */
#include "core/host/command_table.hpp"

namespace tovira {

Registry build_registry() {
  Registry registry;
  register_ollama_commands(registry);
  register_gguf_commands(registry);
  register_store_commands(registry);
  register_desktop_commands(registry);
  register_probe_commands(registry);
  register_cloud_commands(registry);
  register_files_commands(registry);
  register_voice_commands(registry);
  register_mcp_commands(registry);
  register_documents_commands(registry);
  register_sessions_commands(registry);
  register_exchange_commands(registry);
  return registry;
}

}  // namespace tovira
