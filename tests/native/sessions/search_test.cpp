/*
 * Checks the search of stored sessions: how text is folded and marked, how snippets are cut, which
 * files count, the order and limit of the answer, and cancelling. The tests write session files
 * and an index into the fixture's data directory, run `search_messages` over them, and compare its
 * JSON answer after flattening every match to one line of text. Offsets in an answer count UTF-16
 * units while the strings here are UTF-8, so a helper converts before comparing. The last test
 * goes through the bridge process instead, because it needs a second command to arrive while the
 * search is running.
 */
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/host/command_error.hpp"
#include "core/sessions/message_search.hpp"
#include "native/sessions/sessions_fixture.hpp"
#include "support/answers.hpp"
#include "support/bridge_process.hpp"

namespace tovira::test {
namespace {

// The part of the snippet between the mark's UTF-16 offsets.
std::string marked(const json& match) {
  // In "Hola 👋🏽 amigo" the greeting takes 5 units and the hand with its skin tone 2 + 2, so a mark
  // of [5, 9] becomes bytes 5 to 13, each of the two code points being 4 bytes long.
  std::string snippet = match["snippet"];
  std::size_t begin = match["mark"][0], end = match["mark"][1];
  std::size_t units = 0, from = std::string::npos, to = std::string::npos;
  // The loop also visits the position just past the last byte, since a match at the very end of
  // the snippet has its end offset there; the break then stops `U8_NEXT` from reading beyond the
  // text.
  for (int32_t i = 0; i <= static_cast<int32_t>(snippet.size());) {
    if (units == begin && from == std::string::npos) from = static_cast<std::size_t>(i);
    if (units == end) to = static_cast<std::size_t>(i);
    if (i == static_cast<int32_t>(snippet.size())) break;
    UChar32 c;
    U8_NEXT(snippet.data(), i, static_cast<int32_t>(snippet.size()), c);
    units += U16_LENGTH(c);
  }
  // An offset beyond the snippet, or one that falls between the two halves of a surrogate pair,
  // equals no count reached in the walk and shows up as this text in the failed comparison.
  if (from == std::string::npos || to == std::string::npos) return "<bad mark>";
  return snippet.substr(from, to - from);
}

// Gives the message of the `CommandError` that the work throws, or an empty string when it throws
// nothing, so an unexpected success differs from the message a test wants. Other exceptions pass
// through and fail the test.
std::string failure_of(const std::function<void()>& work) {
  try {
    work();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "";
}

// Each match as "id#index role: snippet [marked]".
std::vector<std::string> described(const json& answer) {
  // The matches keep the answer's order, so comparing these lines checks the ranking of sessions
  // and messages as well as their content.
  std::vector<std::string> out;
  for (const json& m : answer["matches"]) {
    out.push_back(m["id"].get<std::string>() + "#" + std::to_string(m["index"].get<int>()) + " " +
                  m["role"].get<std::string>() + ": " + m["snippet"].get<std::string>() + " [" +
                  marked(m) + "]");
  }
  return out;
}

using SearchTest = SessionsTest;

TEST_F(SearchTest, FoldsCaseAccentsSharpSAndSpaceAndKeepsWholeCharacters) {
  store("nueva", session_doc("nueva", 3000,
                             {"¿Cómo se escribe una CANCIÓN?",
                              {{"content", "Una canción tiene estrofas.\nY un estribillo."},
                               {"thinking", "la canción secreta que solo se piensa"}}}));
  store("media", session_doc("media", 2000,
                             {"Vivo en la Straße 5", "STRASSE quiere decir calle",
                              "Hola 👋🏽 amigo, la 👨‍👩‍👧 familia", "ΣΊΣΥΦΟΣ"}));
  // These times set the order of the rows below: a word found in both "nueva" (3000) and "vieja"
  // (1000) must list "nueva" first.
  store_index(json::array({{{"id", "nueva"}, {"updated", 3000}},
                           {{"id", "media"}, {"updated", 2000}},
                           {{"id", "vieja"}, {"updated", 1000}}}));
  store("vieja", session_doc("vieja", 1000,
                             {"una cancio\u0301n descompuesta",
                              "línea uno\n\n  línea dos",
                              {{"role", "system"}, {"content", "canción del sistema"}}}));
  // ICU's full case folding makes "ß" (and "ẞ") "ss", so either spelling
  // finds both, and final and medial sigma fold alike; the thinking and
  // system messages are never searched.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"cancion",
       {"nueva#0 user: ¿Cómo se escribe una CANCIÓN? [CANCIÓN]",
        "nueva#1 assistant: Una canción tiene estrofas. Y un estribillo. [canción]",
        "vieja#0 user: una cancio\u0301n descompuesta [cancio\u0301n]"}},
      {"  CANCIÓN ",
       {"nueva#0 user: ¿Cómo se escribe una CANCIÓN? [CANCIÓN]",
        "nueva#1 assistant: Una canción tiene estrofas. Y un estribillo. [canción]",
        "vieja#0 user: una cancio\u0301n descompuesta [cancio\u0301n]"}},
      {"strasse",
       {"media#0 user: Vivo en la Straße 5 [Straße]",
        "media#1 assistant: STRASSE quiere decir calle [STRASSE]"}},
      {"STRAẞE",
       {"media#0 user: Vivo en la Straße 5 [Straße]",
        "media#1 assistant: STRASSE quiere decir calle [STRASSE]"}},
      {"σισυφος", {"media#3 assistant: ΣΊΣΥΦΟΣ [ΣΊΣΥΦΟΣ]"}},
      {"👋", {"media#2 user: Hola 👋🏽 amigo, la 👨‍👩‍👧 familia [👋🏽]"}},
      {"👨‍👩‍👧 FAMILIA",
       {"media#2 user: Hola 👋🏽 amigo, la 👨‍👩‍👧 familia [👨‍👩‍👧 "
        "familia]"}},
      {"estrofas. y un",
       {"nueva#1 assistant: Una canción tiene estrofas. Y un estribillo. "
        "[estrofas. Y un]"}},
      {"uno linea", {"vieja#1 assistant: línea uno línea dos [uno línea]"}},
      {"secreta", {}},
      {"sistema", {}},
  };
  // The expected snippets have every run of white space, line feeds included, as one space, which
  // is why "uno linea" matches across a blank line. Marks cover whole characters: searching the
  // plain hand marks its skin tone too, and a decomposed "ó" keeps its combining accent.
  for (const auto& [query, want] : cases) {
    json answer = search_messages(paths, query, 200, nullptr);
    EXPECT_EQ(described(answer), want) << query;
    EXPECT_EQ(answer["more"], false) << query;
  }
  json first = search_messages(paths, "cancion", 200, nullptr)["matches"][0];
  EXPECT_EQ(first["title"], "Título nueva");
  EXPECT_EQ(first["updated"], 3000);
  // U+3000 is the ideographic space, so a query is blank by Unicode's idea of white space and not
  // just by ASCII's.
  for (const char* blank : {"", "  ", "\n\u3000"})
    EXPECT_EQ(failure_of([&] { search_messages(paths, blank, 200, nullptr); }),
              "Escribe qué buscar");
}

TEST_F(SearchTest, ASnippetIsAtMost160CharactersAroundTheMatch) {
  // About 600 characters come before the match and 900 after it, so the snippet has to be cut on
  // both sides.
  std::string before, after;
  for (int i = 0; i < 100; ++i) before += "ñandú ";
  for (int i = 0; i < 100; ++i) after += " pingüino";
  store("larga", session_doc("larga", 1, {before + "la AGUJA escondida" + after}));
  json match = search_messages(paths, "aguja", 200, nullptr)["matches"][0];
  std::string snippet = match["snippet"];
  std::size_t chars = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "ñ" (C3 B1) counts once.
  // The lower bound of 150 makes sure the room allowed is really used, and the limit of 160
  // includes both ellipses.
  for (unsigned char c : snippet) chars += (c & 0xC0) != 0x80 ? 1 : 0;
  EXPECT_LE(chars, 160u);
  EXPECT_GE(chars, 150u);
  EXPECT_EQ(snippet.rfind("…", 0), 0u) << snippet;
  // The ellipsis takes three bytes in UTF-8, hence the 3.
  EXPECT_EQ(snippet.substr(snippet.size() - 3), "…") << snippet;
  EXPECT_EQ(marked(match), "AGUJA");
  EXPECT_NE(snippet.find("ñandú la AGUJA escondida pingüino"), std::string::npos) << snippet;
}

TEST_F(SearchTest, SkipsDamagedDocumentsAndSearchesNewestFirst) {
  // The documents' own times would put "a" (9) before "b" (5). The index written below gives "b"
  // 99, so the order expected at the end shows that the index wins.
  store("b", session_doc("b", 5, {"aguja en b"}));
  store("a", session_doc("a", 9, {"aguja en a"}));
  write_file(data_dir / "sesiones" / "roto.json", R"({"id":"roto","messages":[{"content":"aguja)");
  write_file(data_dir / "sesiones" / "lista.json", R"({"messages":"aguja"})");
  write_file(data_dir / "sesiones" / "binario.json",
             "{\"messages\":[{\"content\":\"aguja \xff\"}]}");
  write_file(data_dir / "sesiones" / "nota.txt", "aguja");
  // Nesting this deep could exhaust the stack of a recursive parser; the search has to skip the
  // file and go on.
  std::string deep(100000, '[');
  write_file(data_dir / "sesiones" / "hondo.json", deep + "\"aguja\"");
  // A line in the index gives its session's time; without one, the file's.
  store_index(json::array({{{"id", "b"}, {"updated", 99}}, {{"id", "a"}, {"updated", 9}}}));
  // Escapes another writer may use hide nothing.
  write_file(
      data_dir / "sesiones" / "escapado.json",
      R"({"id":"escapado","updated":1,"messages":[{"role":"user","content":"ag\u00fajA\/x"}]})");
  json answer = search_messages(paths, "agúja/x", 200, nullptr);
  EXPECT_EQ(described(answer), std::vector<std::string>{"escapado#0 user: agújA/x [agújA/x]"});
  answer = search_messages(paths, "aguja", 200, nullptr);
  std::vector<std::string> ids;
  for (const json& m : answer["matches"]) ids.push_back(m["id"]);
  // "escapado" has no index line and comes first although its document says 1, so that member does
  // not decide its place. The exact list also shows that none of the damaged files, nor the .txt
  // one, added a match.
  EXPECT_EQ(ids, (std::vector<std::string>{"escapado", "b", "a"}));
}

TEST_F(SearchTest, StopsAtTheLimitAndSaysWhetherThereWasMore) {
  json many = json::array();
  for (int i = 0; i < 150; ++i) many.push_back("una aguja " + std::to_string(i));
  store("uno", session_doc("uno", 2, many));
  store("dos", session_doc("dos", 1, many));
  // Each row is the limit asked for, the matches returned and `more`. The two sessions hold 300
  // matches, and limits of 300 and 1000 still give 200, the most one search returns.
  const std::tuple<std::size_t, std::size_t, bool> cases[] = {
      {200, 200, true}, {5, 5, true}, {1000, 200, true}, {300, 200, true}};
  for (const auto& [limit, count, more] : cases) {
    json answer = search_messages(paths, "AGUJA", limit, nullptr);
    EXPECT_EQ(answer["matches"].size(), count) << limit;
    EXPECT_EQ(answer["more"], more) << limit;
  }
  // With one session gone exactly 150 matches remain. Reaching the limit on the last of them must
  // not report more.
  fs::remove(data_dir / "sesiones" / "dos.json");
  json answer = search_messages(paths, "aguja", 150, nullptr);
  EXPECT_EQ(answer["matches"].size(), 150u);
  EXPECT_EQ(answer["more"], false);
  EXPECT_EQ(answer["matches"][149]["index"], 149);
}

TEST_F(SearchTest, ACancelledSearchStops) {
  store("a", session_doc("a", 1, {"aguja"}));
  // The flag is already set when the search starts, so even a single tiny document must end in the
  // failure and not in a normal answer.
  std::atomic<bool> cancel{true};
  EXPECT_EQ(failure_of([&] { search_messages(paths, "aguja", 200, &cancel); }), "Cancelado");
}

// Through the bridge: `cancel` with the search's id stops it while it
// reads. Every document holds a word of the query but not the whole of
// it, so each is parsed, which keeps the search busy long enough.
TEST_F(SearchTest, CancelByIdStopsARunningSearch) {
  // Each text is 200 × 20 = 4000 bytes and each document holds 40 of them, so the 400 files add up
  // to some 64 MB to read.
  json texts = json::array();
  std::string filler;
  for (int i = 0; i < 200; ++i) filler += "perdida en el pajar ";
  for (int i = 0; i < 40; ++i) texts.push_back(filler);
  std::string doc = session_doc("x", 1, texts).dump();
  for (int i = 0; i < 400; ++i)
    write_file(data_dir / "sesiones" / ("s" + std::to_string(i) + ".json"), doc);
  BridgeProcess bridge{{"--config-dir", (tmp / "config").string(), "--default-data-dir",
                        data_dir.string(), "--temp-dir", tmp.path().string()}};
  auto start = std::chrono::steady_clock::now();
  // `send` returns without waiting for the answer, which leaves the bridge free to take the
  // `cancel` while the search runs. The pause lets the search get under way first; one that
  // finished within it would answer normally and fail the test.
  int search = bridge.send("sessions_search", {{"id", "b1"}, {"query", "aguja perdida"}});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ok_value(bridge.call("cancel", {{"id", "b1"}})), nullptr);
  EXPECT_EQ(err_text(bridge.answer(search)), "Cancelado");
  auto cancelled = std::chrono::steady_clock::now() - start;
  // Uncancelled (and without an id, which cannot be), the same search runs
  // to its end and finds nothing.
  start = std::chrono::steady_clock::now();
  json whole = ok_value(bridge.call("sessions_search", {{"query", "aguja perdida"}}));
  EXPECT_EQ(whole["matches"], json::array());
  // The cancelled run is measured against a full run on the same machine and not against a fixed
  // time, so the check holds on slow and fast machines alike. The cancelled time includes the 100
  // ms pause.
  EXPECT_LT(cancelled, std::chrono::steady_clock::now() - start);
}

}  // namespace
}  // namespace tovira::test
