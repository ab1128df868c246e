#pragma once
#include <cstddef>
#include <string>

namespace tovira::test {

// JSON text of `depth` arrays (or objects with one member "a"), one inside
// the other, around the number 1.
inline std::string nested_json(std::size_t depth, bool objects = false) {
  std::string text;
  text.reserve(depth * 6 + 1);
  for (std::size_t i = 0; i < depth; ++i) text += objects ? "{\"a\":" : "[";
  text += "1";
  text.append(depth, objects ? '}' : ']');
  return text;
}

}  // namespace tovira::test
