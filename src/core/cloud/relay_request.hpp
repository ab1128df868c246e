#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/environment.hpp"
#include "core/net/http_client.hpp"

namespace tovira {

// One request to a cloud provider with the provider's key attached.
class RelayRequest {
 public:
  // Checks the page's URL against the allowed prefixes ("Dirección no
  // permitida") and reads the provider's key ("Falta la llave de este
  // proveedor"); throws CommandError with those texts. A body makes it a JSON
  // POST, none a GET.
  RelayRequest(const Environment& env, const std::string& provider, const std::string& url,
               std::optional<std::string> json_body);
  ~RelayRequest();
  RelayRequest(const RelayRequest&) = delete;
  RelayRequest& operator=(const RelayRequest&) = delete;

  // Sends it through the configured routes and follows up to 10 redirects
  // itself: the key goes only to the host of the page's URL, and a redirect
  // that leaves https is refused with CommandError "Dirección no permitida".
  // Redirect replies never reach the callbacks.
  HttpResult send(const HttpCallbacks& callbacks);

  // The key this request carries, for masking it in the provider's texts;
  // valid while the request lives.
  std::string_view key() const;

 private:
  HttpRequest hop_request(const std::string& url, const std::string& method, bool with_body) const;

  const std::vector<Route>& routes_;
  std::string url_;
  std::string origin_;
  std::string method_;
  std::optional<std::string> body_;
  std::vector<std::string> headers_;  // besides the key's own
  std::string authorization_;         // "Authorization: Bearer " + key; wiped
};

}  // namespace tovira
