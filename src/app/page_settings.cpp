#include "app/page_settings.hpp"

namespace tovira::app {
namespace {

// JSON holds these characters only inside strings, where the escape means
// the same character to any JSON reader.
std::string escaped_for_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string page_with_settings(std::string_view page, const json& settings) {
  std::string text(page);
  size_t at = text.find(kSettingsElement);
  if (at == std::string::npos) return text;
  size_t content = at + kSettingsElement.find("></") + 1;
  text.insert(content, escaped_for_markup(to_compact(settings)));
  return text;
}

std::string page_without_blur(std::string_view page) {
  std::string text(page);
  size_t at = text.find(kRootElement);
  if (at == std::string::npos) return text;
  text.insert(at + kRootElement.size() - 1, R"( class="noblur")");
  return text;
}

}  // namespace tovira::app
