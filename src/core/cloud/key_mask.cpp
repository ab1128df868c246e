/*
 * Copies text piece by piece, putting the mask where each match of the key was.
 */
#include "core/cloud/key_mask.hpp"

namespace tovira {

std::string mask_key(std::string_view text, std::string_view key) {
  // An empty key would match at every position and the loop would never advance.
  if (key.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0;;) {
    size_t found = text.find(key, at);
    out.append(text.substr(at, found - at));
    if (found == std::string_view::npos) return out;
    out.append(kKeyMask);
    at = found + key.size();
  }
}

}  // namespace tovira
