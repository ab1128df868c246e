/*
 * Checks how a page's HTML text is changed before it is served: settings JSON is placed inside a
 * script element, and the root element gains a class. The settings tests build a page around the
 * empty element, fill it, then cut the element's text out again and parse it, so they compare
 * values, not spelling.
 */
#include "app/page_settings.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tovira::app {
namespace {

const std::string kPage = std::string("<body><p>hola</p>") + std::string(kSettingsElement) +
                          "<script src=\"core/state.js\"></script></body>";

// What the page reads: the element's text.
std::string element_text(const std::string& page) {
  const std::string open = R"(<script id="ajustes" type="application/json">)";
  size_t start = page.find(open);
  // This marker is not valid JSON, so parsing it throws and the test fails.
  if (start == std::string::npos) return "<none>";
  start += open.size();
  // Stops at the first closing tag, as a browser would, so unescaped markup in a setting would cut
  // the JSON short.
  return page.substr(start, page.find("</script>", start) - start);
}

TEST(PageSettings, TheStoredValueGoesIntoTheElementAndNothingElseChanges) {
  // Null must be written out as JSON too, since parsing an empty text throws.
  const json cases[] = {
      nullptr,
      json::parse(R"({"host":"http://127.0.0.1:11434","theme":"dark","numCtx":8192})"),
      json::array({1, 2}),
  };
  for (const json& settings : cases) {
    std::string page = page_with_settings(kPage, settings);
    EXPECT_EQ(json::parse(element_text(page)), settings);
    std::string text = element_text(page);
    EXPECT_EQ(page.size(), kPage.size() + text.size());
    EXPECT_TRUE(page.starts_with("<body><p>hola</p>"));
    EXPECT_TRUE(page.ends_with("<script src=\"core/state.js\"></script></body>"));
  }
}

// The settings are the user's own text (a system prompt may hold markup):
// none of it can end the element or start a comment in the page.
TEST(PageSettings, MarkupInsideTheSettingsCannotLeaveTheElement) {
  const json settings = {{"system", "</script><script>alert(1)</script><!-- a & b -->"},
                         {"</SCRIPT>", "é ✓ 🙂"}};
  std::string page = page_with_settings(kPage, settings);
  std::string text = element_text(page);
  EXPECT_EQ(text.find_first_of("<>&"), std::string::npos) << text;
  EXPECT_EQ(json::parse(text), settings);
  EXPECT_TRUE(page.ends_with("<script src=\"core/state.js\"></script></body>"));
}

TEST(PageSettings, APageWithoutTheElementIsServedAsItIs) {
  // This script has the id but no type attribute, so it does not match.
  const std::string page = "<body><script id=\"ajustes\"></script></body>";
  EXPECT_EQ(page_with_settings(page, json{{"theme", "dark"}}), page);
}

TEST(PageWithoutBlur, OnlyTheRootElementGainsTheClass) {
  const std::string page = std::string("<!doctype html>\n") + std::string(kRootElement) +
                           "<head></head><body><div lang=\"es\"></div></body></html>";
  EXPECT_EQ(page_without_blur(page),
            "<!doctype html>\n<html lang=\"es\" class=\"noblur\"><head></head><body>"
            "<div lang=\"es\"></div></body></html>");
  EXPECT_EQ(page_without_blur(kPage), kPage);
}

}  // namespace
}  // namespace tovira::app
