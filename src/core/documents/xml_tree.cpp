/*
 * Parses document XML and bounds its nesting before any visitor sees it. Both the depth check and
 * the walk climb back through parent links instead of recursing, so deep input cannot exhaust the
 * stack there.
 */
#include "core/documents/xml_tree.hpp"

#include "core/documents/messages.hpp"
#include "core/host/command_error.hpp"

namespace tovira::documents {
namespace {

// The deepest element, found without recursion, stopping past the limit.
bool deeper_than(const pugi::xml_node& root, size_t limit) {
  // Counts levels below the root's own children; a text node inside an element counts as a level
  // too.
  size_t depth = 0;
  pugi::xml_node node = root.first_child();
  while (node) {
    if (node.first_child()) {
      node = node.first_child();
      if (++depth > limit) return true;
      continue;
    }
    // Climbs until some ancestor has a next sibling; reaching the root means the whole tree was
    // seen.
    while (node && !node.next_sibling()) {
      node = node.parent();
      if (node == root) return false;
      --depth;
    }
    if (node) node = node.next_sibling();
  }
  return false;
}

}  // namespace

void parse_xml(pugi::xml_document& doc, std::string_view bytes, const Limits& limits) {
  unsigned options = pugi::parse_default | pugi::parse_ws_pcdata;
  pugi::xml_parse_result result = doc.load_buffer(bytes.data(), bytes.size(), options);
  if (!result) throw CommandError(kDamaged);
  if (deeper_than(doc, limits.xml_depth)) throw CommandError(kTooDeep);
}

std::string_view local_name(const pugi::xml_node& node) {
  // The result points into the document's own memory, so it must not outlive the document.
  std::string_view name = node.name();
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace tovira::documents
