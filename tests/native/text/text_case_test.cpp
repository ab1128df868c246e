/*
 * Tests lower_case() on valid text, where one character's result can depend on its neighbours or
 * change length, and on damaged bytes, where it must agree with replace_invalid_utf8().
 */
#include <gtest/gtest.h>

#include "core/text/text_case.hpp"
#include "core/text/utf8.hpp"

namespace tovira {
namespace {

TEST(LowerCase, MapsTheWholeOfUnicodeIncludingItsSpecialCases) {
  // The result can't be written over the input in place: the Kelvin sign shrinks from three bytes
  // to one, while U+023A grows from two to three. A capital sigma becomes ς at the end of a word
  // and σ elsewhere.
  const std::pair<std::string, std::string> cases[] = {
      {"Hola MUNDO 123", "hola mundo 123"},
      {"ÁÉÍÓÚÑÜ", "áéíóúñü"},
      {"İstanbul", "i\u0307stanbul"},  // one character becomes two
      {"ΟΔΟΣ", "οδος"},                // word-final sigma
      {"ΣΑΣ ΑΣ.", "σας ας."},
      {"\u212A", "k"},  // KELVIN SIGN
      {"\u1E9E", "ß"},
      {"\u023A", "\u2C65"},  // two bytes become three
      {"ПРИВЕТ", "привет"},
      {"漢字 ok", "漢字 ok"},
      {"A\nB\r\nÇ\n", "a\nb\r\nç\n"},
      {"", ""},
  };
  for (const auto& [text, lowered] : cases) EXPECT_EQ(lower_case(text), lowered) << text;
}

TEST(LowerCase, RepairsIllFormedBytesAsTheReplacementDoes) {
  const std::string cases[] = {
      "A\xff"
      "B",
      "\xC3",
      "\xC3(X",
      "\xE2\x82",
      "\xE2\x82\xC3\x81",
      "\xF0\x9F\x98",
      "\xED\xA0\x80",
      "\xC0\xAF",
      "\xF4\x90\x80\x80",
      "\x80\x80Z\n",
      "\xCE\xA3\xff\n",  // a capital sigma sends the text the other way
  };
  for (const std::string& bytes : cases) {
    EXPECT_EQ(lower_case(bytes), lower_case(replace_invalid_utf8(bytes))) << bytes;
  }
  // Equal results could both be wrong, so this case fixes the exact text. The literal is split
  // because B would otherwise be read as part of the hex escape.
  EXPECT_EQ(lower_case("A\xff"
                       "B\xC3\x89"),
            "a\uFFFDb\u00E9");
}

}  // namespace
}  // namespace tovira
