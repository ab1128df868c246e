#pragma once
#include <string>
#include <vector>

#include "core/host/key_store.hpp"
#include "core/json/json.hpp"

namespace tovira::mcp {

// The extra HTTP headers of a remote server (a bearer token, ...) are
// secrets: they live in the key store, one entry per server under an
// account no provider id can take ("mcp:" + name), as "Name: value" lines.
std::string headers_account(const std::string& server);

// Checks and stores the headers (an object of texts); `{}` or null removes
// them. Throws CommandError with a Spanish text naming the header (never
// its value) that cannot be sent, or the store's text.
void store_headers(KeyStore& store, const std::string& server, const json& headers);

// The names of the stored headers, in the order of their names.
std::vector<std::string> header_names(KeyStore& store, const std::string& server);

// The stored "Name: value" lines, for the requests alone.
std::vector<SecureString> header_lines(KeyStore& store, const std::string& server);

}  // namespace tovira::mcp
