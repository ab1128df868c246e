/*
 * Sends one provider request with the key attached, one hop at a time. The constructor checks the
 * URL, then builds the authorization header from the vault; send() asks for a fresh request per
 * hop, performs it and decides whether a redirect is followed. The origin of the first URL is kept
 * throughout, because it decides which hops carry the key.
 */
#include "core/cloud/relay_request.hpp"

#include "core/cloud/allowed_urls.hpp"
#include "core/cloud/key_vault.hpp"
#include "core/host/command_error.hpp"
#include "core/host/secure_string.hpp"
#include "core/net/client_settings.hpp"

namespace tovira {
namespace {

constexpr std::string_view kAuthorizationPrefix = "Authorization: Bearer ";

std::string authorization_header(const Environment& env, const std::string& provider) {
  try {
    if (!env.keys) throw CommandError("no key store");
    SecureString key = vault_lookup(*env.keys, provider);
    std::string header;
    header.reserve(kAuthorizationPrefix.size() + key.size());  // no stray partial copies
    header.append(kAuthorizationPrefix).append(key.view());
    return header;
  } catch (const CommandError&) {
    // A missing store, an id the store cannot name and an unreadable key all end in this one text.
    throw CommandError("Falta la llave de este proveedor");
  }
}

bool is_followed_redirect(const HttpHead& head) {
  bool redirect_status = head.status == 301 || head.status == 302 || head.status == 303 ||
                         head.status == 307 || head.status == 308;
  return redirect_status && !head.redirect_url.empty();
}

HttpResult too_many_redirects() {
  HttpResult result;
  result.error = "más de " + std::to_string(kClientMaxRedirects) + " redirecciones seguidas";
  return result;
}

}  // namespace

// routes_ refers to env's own list, so env must outlive the request. method_ is declared before
// body_ and so is set while json_body has not yet been moved from.
RelayRequest::RelayRequest(const Environment& env, const std::string& provider,
                           const std::string& url, std::optional<std::string> json_body)
    : routes_(env.routes),
      url_(url),
      origin_(url_origin(url)),
      method_(json_body ? "POST" : "GET"),
      body_(std::move(json_body)) {
  // Checked before the vault is asked, so a refused address never causes a key to be read.
  if (!is_allowed_url(url)) throw CommandError("Dirección no permitida");
  authorization_ = authorization_header(env, provider);
  if (provider == "openrouter") headers_.push_back("X-Title: Tovira");
}

RelayRequest::~RelayRequest() {
  wipe_string(authorization_);
}

std::string_view RelayRequest::key() const {
  return std::string_view(authorization_).substr(kAuthorizationPrefix.size());
}

HttpRequest RelayRequest::hop_request(const std::string& url, const std::string& method,
                                      bool with_body) const {
  HttpRequest request;
  request.method = method;
  request.url = routed_url(url, routes_);
  request.user_agent = kClientUserAgent;
  request.connect_timeout_ms = kClientConnectTimeoutMs;
  request.use_system_proxy = true;
  request.max_redirects = 0;  // followed here, where the key's host is checked
  request.headers = headers_;
  request.headers.reserve(headers_.size() + 2);  // the key's copy is never moved
  // Compared with the first URL on each hop, not with the previous hop: a redirect to another
  // origin goes without the key, and one that comes back carries it again.
  if (url_origin(url) == origin_) {
    std::string copy;
    copy.reserve(authorization_.size());
    request.headers.push_back(std::move(copy.append(authorization_)));
  }
  if (with_body) {
    request.body = body_;
    request.headers.push_back("Content-Type: application/json");
  }
  return request;
}

HttpResult RelayRequest::send(const HttpCallbacks& callbacks) {
  std::string url = url_;
  std::string method = method_;
  bool with_body = body_.has_value();
  for (int followed = 0;; ++followed) {
    std::optional<HttpHead> redirect;
    HttpCallbacks hop;
    // The caller's on_head sees only the final head; a redirect's head is noted here for the code
    // after the transfer.
    hop.on_head = [&](const HttpHead& head) {
      if (!is_followed_redirect(head)) return callbacks.on_head ? callbacks.on_head(head) : true;
      redirect = head;
      return false;
    };
    hop.on_chunk = callbacks.on_chunk;
    HttpRequest request = hop_request(url, method, with_body);
    HttpResult result = http_perform(request, hop);
    for (auto& header : request.headers) wipe_string(header);
    if (!redirect) return result;
    // Tested after the reply: with a limit of 10, followed is 10 on the eleventh request, and a
    // redirect there gives the error.
    if (followed == kClientMaxRedirects) return too_many_redirects();
    // Judged on the address the route stands for, as the page would see it.
    url = unrouted_url(redirect->redirect_url, routes_);
    if (!is_https_url(url)) throw CommandError("Dirección no permitida");
    // 303 turns the next hop into a bodiless GET, as do 301 and 302 after a POST; 307 and 308 keep
    // method and body. Once dropped, the body does not come back on later hops.
    if (redirect->status == 303 || (method == "POST" && redirect->status <= 302)) {
      method = "GET";
      with_body = false;
    }
  }
}

}  // namespace tovira
