#pragma once

namespace tovira {

// The HTTP client settings of every request to a cloud provider (and of the
// speech-engine downloads): a fresh client per call, no overall timeout.
inline constexpr const char* kClientUserAgent = "Tovira/1.1";
inline constexpr long kClientConnectTimeoutMs = 15000;
inline constexpr int kClientMaxRedirects = 10;

}  // namespace tovira
