#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/environment.hpp"

namespace tovira {

struct AllowedPrefix {
  std::string_view provider;  // the page's id, for reference only
  std::string_view prefix;
};

// The only addresses a provider key is ever sent to, tried in this order.
inline constexpr std::array<AllowedPrefix, 8> kAllowedPrefixes{{
    {"groq", "https://api.groq.com/"},
    {"google", "https://generativelanguage.googleapis.com/"},
    {"nvidia", "https://integrate.api.nvidia.com/"},
    {"github", "https://models.github.ai/"},
    {"openrouter", "https://openrouter.ai/"},
    {"mistral", "https://api.mistral.ai/"},
    {"cloudflare", "https://api.cloudflare.com/"},
    {"ollama", "https://ollama.com/"},
}};

// True when the URL begins, byte for byte, with one of the allowed prefixes.
// The provider named with the URL plays no part.
bool is_allowed_url(std::string_view url);

// Where a URL is really sent: the first route whose prefix begins the URL
// replaces that prefix with its target; without one the URL is unchanged.
std::string routed_url(std::string_view url, const std::vector<Route>& routes);

// The inverse: the address a routed URL stands for (first route whose target
// begins it), so that redirects are judged on the addresses the page sees.
std::string unrouted_url(std::string_view url, const std::vector<Route>& routes);

// Scheme and authority in lower case ("https://api.groq.com"), the part that
// decides whether two URLs reach the same host.
std::string url_origin(std::string_view url);

// True when the URL's scheme is https, in any case.
bool is_https_url(std::string_view url);

}  // namespace tovira
