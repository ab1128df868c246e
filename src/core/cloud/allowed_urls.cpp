/*
 * Works on URLs as plain text, without a full parse: one check against the allowed prefixes, a
 * pair of rewrites that try the routes in order and stop at the first match, and two helpers that
 * ignore ASCII case.
 */
#include "core/cloud/allowed_urls.hpp"

#include <algorithm>

#include "core/text/unicode_text.hpp"

namespace tovira {
namespace {

std::string replace_prefix(std::string_view url, std::string_view prefix,
                           std::string_view replacement) {
  // The caller has already matched the prefix; substr would throw on a shorter url.
  return std::string(replacement) + std::string(url.substr(prefix.size()));
}

}  // namespace

bool is_allowed_url(std::string_view url) {
  return std::any_of(
      kAllowedPrefixes.begin(), kAllowedPrefixes.end(),
      [url](const AllowedPrefix& allowed) { return url.starts_with(allowed.prefix); });
}

std::string routed_url(std::string_view url, const std::vector<Route>& routes) {
  for (const auto& route : routes) {
    if (url.starts_with(route.prefix)) return replace_prefix(url, route.prefix, route.target);
  }
  return std::string(url);
}

std::string unrouted_url(std::string_view url, const std::vector<Route>& routes) {
  for (const auto& route : routes) {
    if (url.starts_with(route.target)) return replace_prefix(url, route.target, route.prefix);
  }
  return std::string(url);
}

std::string url_origin(std::string_view url) {
  size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return ascii_lower(url);
  // The search starts past "://" so that its slashes don't count; with no path, npos keeps the
  // whole URL.
  size_t authority_end = url.find_first_of("/?#", scheme_end + 3);
  return ascii_lower(url.substr(0, authority_end));
}

bool is_https_url(std::string_view url) {
  return ascii_lower(url.substr(0, 8)) == "https://";
}

}  // namespace tovira
