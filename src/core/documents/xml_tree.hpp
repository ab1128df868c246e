#pragma once
#include <pugixml.hpp>

#include <string_view>

#include "core/documents/limits.hpp"

namespace tovira::documents {

// Parses XML from a document. No DTD is read and no entity but the five
// predefined ones and character references is expanded, so an "entity
// bomb" expands to nothing; white space between tags is kept (it separates
// words in office formats). Throws CommandError: damaged when it does not
// parse, refused when elements nest deeper than the limit.
void parse_xml(pugi::xml_document& doc, std::string_view bytes, const Limits& limits);

// The part of a tag name after its namespace prefix ("w:t" -> "t").
std::string_view local_name(const pugi::xml_node& node);

// Visits every node below `root` in document order without recursion.
// enter() is called on each element and text node; returning false skips
// the element's children. leave() follows an element's last child.
template <typename Visitor>
void walk(const pugi::xml_node& root, Visitor& visitor) {
  pugi::xml_node node = root.first_child();
  while (node && node != root) {
    if (visitor.enter(node) && node.first_child()) {
      node = node.first_child();
      continue;
    }
    if (node.type() == pugi::node_element) visitor.leave(node);
    while (node != root && !node.next_sibling()) {
      node = node.parent();
      if (node != root && node.type() == pugi::node_element) visitor.leave(node);
    }
    if (node != root) node = node.next_sibling();
  }
}

}  // namespace tovira::documents
