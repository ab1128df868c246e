/*
 * Maps a libcurl result code to one of the shared failure ids, grouping codes by cause; only a
 * time-out also needs to know how far the transfer got.
 */
#include "core/net/failure_kind.hpp"

#include <curl/curl.h>

namespace tovira {

FailureKind curl_failure_kind(int code, bool name_resolved) {
  switch (static_cast<CURLcode>(code)) {
    case CURLE_COULDNT_CONNECT:
      return {kKindRefused};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return {kKindDns};
    case CURLE_OPERATION_TIMEDOUT:
      // libcurl gives this one code when a time limit runs out, during name look-up too, so the
      // code alone cannot separate the two causes.
      return {name_resolved ? kKindTimeout : kKindDns};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
      return {kKindTls};
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return {kKindCut};
    default:
      return {};
  }
}

}  // namespace tovira
