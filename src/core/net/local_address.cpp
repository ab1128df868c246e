/*
 * Reduces an address to its bare lower-case host by cutting away path, credentials and port, then
 * compares that text with the spellings of this computer; no name is resolved.
 */
#include "core/net/local_address.hpp"

namespace tovira {

std::string host_name(std::string_view address) {
  if (size_t scheme = address.find("://"); scheme != std::string_view::npos)
    address.remove_prefix(scheme + 3);
  address = address.substr(0, address.find_first_of("/?#"));
  // The path is already gone, so an @ inside it cannot be taken for the end of the credentials.
  if (size_t at = address.rfind('@'); at != std::string_view::npos) address.remove_prefix(at + 1);
  std::string name;
  if (!address.empty() && address.front() == '[') {
    // In "[::1]:11434" the closing bracket is at 4, so three characters are taken: "::1".
    name = address.substr(1, address.find(']') - 1);
  } else {
    name = address.substr(0, address.find(':'));
  }
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

bool is_local_address(const std::string& host) {
  std::string name = host_name(host);
  if (name == "localhost" || name == "localhost." || name == "::1" || name == "0.0.0.0" ||
      name == "::")
    return true;
  // The suffix has 10 characters, so a bare ".localhost" does not pass.
  if (name.size() > 10 && name.ends_with(".localhost")) return true;
  // 127.0.0.0/8 written as an address, not a name that merely starts so.
  return name.rfind("127.", 0) == 0 && name.find_first_not_of("0123456789.") == std::string::npos;
}

}  // namespace tovira
