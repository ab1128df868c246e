#pragma once
#include <string>

namespace tovira {

// Why an exchange with a server failed, as a stable id the page turns into a
// plain sentence; the error text beside it stays as the client wrote it.
// The ids are part of the page's contract: add new ones, never rename.
inline constexpr const char* kKindRefused = "connection_refused";  // nothing listens there
inline constexpr const char* kKindDns = "dns";                     // the name does not resolve
inline constexpr const char* kKindTimeout = "timeout";             // no answer in time
inline constexpr const char* kKindTls = "tls";                     // the secure connection failed
inline constexpr const char* kKindCut = "connection_lost";         // the connection broke off
inline constexpr const char* kKindStatus = "http_status";  // the server answered with a failure

struct FailureKind {
  std::string id;   // empty: not known (the page shows the text alone)
  long status = 0;  // the HTTP status, for kKindStatus

  bool known() const { return !id.empty(); }
};

// A failure text with its kind, as commands and streams report it.
struct Failure {
  std::string text;
  FailureKind kind;
};

inline FailureKind status_kind(long status) {
  return FailureKind{kKindStatus, status};
}

// The kind of a libcurl result code (a CURLcode); unknown codes give none.
// A time-out before the server's name resolved (`name_resolved` false) is
// a name that cannot be found.
FailureKind curl_failure_kind(int code, bool name_resolved);

}  // namespace tovira
