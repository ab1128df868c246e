/*
 * Pins down four small rules as tables of inputs and expected results: the content type of a path,
 * the lookup of an embedded page, the addresses that may be navigated to, and the file pattern for
 * an extension. The tests share no state. Each table check prints its input on failure, which
 * tells the rows apart.
 */
#include <gtest/gtest.h>

#include "app/embedded_pages.hpp"
#include "app/gtk_dialogs.hpp"
#include "app/web_policy.hpp"

namespace tovira::app {
namespace {

TEST(Serving, ContentTypeFollowsTheExtension) {
  // The text after the last dot decides: /app.js.map is not treated as a script, and /html has no
  // dot, so both get the generic type.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/app.js", "text/javascript; charset=utf-8"},
      {"/keys.css", "text/css; charset=utf-8"},
      {"/fonts/Geist-Variable.woff2", "font/woff2"},
      {"/fonts/Old.woff", "font/woff"},
      {"/logo.svg", "image/svg+xml"},
      {"/app.js.map", "application/octet-stream"},
      {"/html", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(Serving, FindsFilesByExactPath) {
  static const unsigned char kData[] = "x";
  const EmbeddedFile files[] = {{"/index.html", kData, 1}, {"/app.js", kData, 1}};
  // Compares addresses: the result points into the table handed in.
  EXPECT_EQ(find_page(files, "/app.js"), &files[1]);
  for (std::string_view missing : {"/App.js", "app.js", "/app.js/", "/", ""}) {
    EXPECT_EQ(find_page(files, missing), nullptr) << missing;
  }
}

TEST(Serving, OnlyAppPagesAndFrameDocumentsMayBeNavigatedTo) {
  const std::pair<std::string_view, bool> cases[] = {
      {"tovira://app/index.html", true},
      {"tovira://app/index.html#ajustes", true},
      {"about:srcdoc", true},
      {"about:blank", true},
      {"https://ollama.com/library", false},
      {"http://127.0.0.1:11434/", false},
      {"file:///etc/passwd", false},
      {"tovira://otro/index.html", false},
      {"tovira://app", false},
      {"about:blank#x", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hola", false},
  };
  for (const auto& [uri, allowed] : cases) EXPECT_EQ(navigation_allowed(uri), allowed) << uri;
}

TEST(Serving, ExtensionFiltersIgnoreLetterCase) {
  // Letters become a bracketed pair, digits and dots stay bare, and the signs *, ? and [ are
  // bracketed so that they match themselves.
  const std::pair<std::string, std::string> cases[] = {
      {"gguf", "*.[gG][gG][uU][fF]"},
      {"GGUF", "*.[gG][gG][uU][fF]"},
      {"mp3", "*.[mM][pP]3"},
      {"tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
      {"*", "*.[*]"},
      {"a?[", "*.[aA][?][[]"},
  };
  for (const auto& [extension, pattern] : cases) {
    EXPECT_EQ(extension_pattern(extension), pattern) << extension;
  }
}

}  // namespace
}  // namespace tovira::app
