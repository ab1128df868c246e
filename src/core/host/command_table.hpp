#pragma once
#include "core/host/registry.hpp"

namespace tovira {

// The registry with every command of the program.
Registry build_registry();

// Each subsystem adds its own commands.
void register_ollama_commands(Registry& registry);
void register_gguf_commands(Registry& registry);
void register_store_commands(Registry& registry);
void register_desktop_commands(Registry& registry);
void register_probe_commands(Registry& registry);
void register_cloud_commands(Registry& registry);
void register_files_commands(Registry& registry);
void register_voice_commands(Registry& registry);
void register_mcp_commands(Registry& registry);
void register_documents_commands(Registry& registry);
void register_sessions_commands(Registry& registry);
void register_exchange_commands(Registry& registry);

}  // namespace tovira
