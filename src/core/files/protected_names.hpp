#pragma once
#include <string_view>

namespace tovira {

// Names of secrets (keys, certificates, environment files) and of bulk
// (version control, packages) that the file tools never open, list, search
// or write. Judged on the full Unicode lower-case form of one name, so
// "Server.PEM" and ".ENV.local" are caught while ".gitignore" is not.
bool is_protected_name(std::string_view name);

}  // namespace tovira
