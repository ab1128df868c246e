/*
 * Encodes a byte string as base64 text with OpenSSL.
 */
#pragma once
#include <openssl/evp.h>

#include <string>

namespace tovira::test {

// Standard padded base64, as the page sends bytes.
inline std::string to_base64(const std::string& bytes) {
  // Four characters per started group of three, plus the NUL that EVP_EncodeBlock writes: 4 bytes
  // need 9, cut to 8 below.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                               reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(length));
  return text;
}

}  // namespace tovira::test
