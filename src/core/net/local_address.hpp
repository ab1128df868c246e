#pragma once
#include <string>
#include <string_view>

namespace tovira {

// The host name of an address such as "http://[::1]:11434/", lower-cased.
std::string host_name(std::string_view address);

// Whether the address names this computer (a loopback name or address).
bool is_local_address(const std::string& host);

}  // namespace tovira
