/*
 * Reduces what a server sends about its tools and their results to shapes the page can rely on,
 * within fixed limits. Unusable tools are skipped one by one rather than failing the whole page of
 * them.
 */
#include "core/mcp/tool_shapes.hpp"

namespace tovira::mcp {

void add_tools(const json& page, json& into) {
  if (!page.is_object() || !page.contains("tools") || !page["tools"].is_array()) return;
  for (const json& tool : page["tools"]) {
    // `into` collects across calls, so the limit covers all pages together: with 999 tools held,
    // one more fits.
    if (into.size() >= kMaxTools) return;
    if (!tool.is_object() || !tool.contains("name") || !tool["name"].is_string()) continue;
    if (tool["name"].get_ref<const std::string&>().empty()) continue;
    json kept = tool;
    if (!kept.contains("inputSchema") || !kept["inputSchema"].is_object()) {
      kept["inputSchema"] = json{{"type", "object"}};
    }
    if (kept.contains("description") && !kept["description"].is_string()) kept.erase("description");
    into.push_back(std::move(kept));
  }
}

json shape_call_result(const json& result) {
  if (!result.is_object()) return nullptr;
  json content = json::array();
  if (result.contains("content") && result["content"].is_array()) {
    const json& parts = result["content"];
    // With 1003 parts, 1000 are kept and the added text reports 3, making 1001 entries.
    size_t kept = std::min(parts.size(), kMaxContentParts);
    for (size_t i = 0; i < kept; ++i) content.push_back(parts[i]);
    if (parts.size() > kept) {
      content.push_back(json{{"type", "text"},
                             {"text", "[se omitieron " + std::to_string(parts.size() - kept) +
                                          " partes más del resultado]"}});
    }
  }
  json shaped{{"content", std::move(content)},
              {"isError", result.contains("isError") && result["isError"] == true}};
  if (result.contains("structuredContent"))
    shaped["structuredContent"] = result["structuredContent"];
  return shaped;
}

}  // namespace tovira::mcp
