/*
 * Checks the text search over a folder tree: which lines match, which files are left out, how a
 * matched line is shortened and where the search stops. Each test writes a small tree, calls
 * search_folder and compares the matches together with files_scanned. That counter also covers
 * files that were reached but not searched, so it shows how far the walk went.
 */
#include <sys/stat.h>

#include <algorithm>

#include "native/files/files_fixture.hpp"

namespace tovira::test {
namespace {

using SearchTest = FilesTest;

// Builds one expected match; lines count from 1 and the file path is relative to the root.
json match(const std::string& file, int line, const std::string& text) {
  return {{"file", file}, {"line", line}, {"text", text}};
}

TEST_F(SearchTest, FindsLinesInAnyMixtureOfCase) {
  write_file(work / "a.txt", "Hola Mundo\r\nnada\n  HOLA con espacios  \n");
  write_file(work / "sub" / "dentro" / "b.md", "el ÁRBOL grande\nárbol\nÁrBoL\n");
  write_file(work / "c.txt", "İstanbul\nx");
  const std::pair<std::string, json> cases[] = {
      {"hola",
       json::array({match("a.txt", 1, "Hola Mundo"), match("a.txt", 3, "HOLA con espacios")})},
      {"HOLA M", json::array({match("a.txt", 1, "Hola Mundo")})},
      {" hola", json::array({match("a.txt", 3, "HOLA con espacios")})},
      {"árbol",
       json::array({match("sub/dentro/b.md", 1, "el ÁRBOL grande"),
                    match("sub/dentro/b.md", 2, "árbol"), match("sub/dentro/b.md", 3, "ÁrBoL")})},
      {"İSTANBUL", json::array({match("c.txt", 1, "İstanbul")})},
      {"mundo\r", json::array()},
      {"mundo\nnada", json::array()},
  };
  for (const auto& [query, matches] : cases) {
    json record = search_folder(root(), query);
    EXPECT_EQ(record["query"], query);
    EXPECT_EQ(record["matches"], matches) << query;
    EXPECT_EQ(record["files_scanned"], 3);
  }
}

TEST_F(SearchTest, ABlankQueryIsRefused) {
  // The last query is the ideographic space, three bytes in UTF-8, so an ASCII-only blank check
  // would let it through.
  for (const char* query : {"", "   ", "\t\n", "\u3000"}) {
    EXPECT_EQ(failure_of([&] { search_folder(root(), query); }), "Escribe qué buscar") << query;
  }
}

// Protected and hidden names and node_modules are left out before counting. Files rejected for
// their size, content or kind still add to files_scanned.
TEST_F(SearchTest, SkipsProtectedHiddenLinkedBigBinaryAndEmptyFiles) {
  write_file(work / "visible.txt", "clave aquí\n");
  write_file(work / ".env", "clave\n");
  write_file(work / "llave.pem", "clave\n");
  write_file(work / ".oculto.txt", "clave\n");
  write_file(work / ".git" / "config", "clave\n");
  write_file(work / "node_modules" / "m.js", "clave\n");
  write_file(work / ".cache" / "x.txt", "clave\n");
  // Six bytes over 1 MiB, so the match on its first line must not appear.
  write_file(work / "grande.txt", "clave\n" + std::string(1'048'576, 'x'));
  // The tail "\nclave" is six bytes, which makes this file exactly 1 MiB, the largest size still
  // searched.
  write_file(work / "justo.txt", std::string(1'048'576 - 6, 'x') + "\nclave");
  write_file(work / "binario.dat", std::string("clave\0", 6));
  write_file(work / "vacio.txt", "");
  write_file(outside / "secreto.txt", "clave\n");
  // Both links lead out of the working folder, so following either one would add a match from
  // secreto.txt.
  fs::create_symlink(outside / "secreto.txt", work / "enlace.txt");
  fs::create_symlink(outside, work / "enlace_carpeta");
  ASSERT_EQ(::mkfifo((work / "tubo").c_str(), 0600), 0);
  json record = search_folder(root(), "CLAVE");
  // Files come in the order the system lists them.
  json matches = record["matches"];
  std::sort(matches.begin(), matches.end(),
            [](const json& a, const json& b) { return a["file"] < b["file"]; });
  EXPECT_EQ(matches,
            json::array({match("justo.txt", 2, "clave"), match("visible.txt", 1, "clave aquí")}));
  // Files counted: visible, grande, justo, binario, vacio, both links, the pipe.
  EXPECT_EQ(record["files_scanned"], 8);
}

TEST_F(SearchTest, CutsMatchedLinesTo200CharactersAfterTrimming) {
  std::string long_line;
  for (int i = 0; i < 250; ++i) long_line += "ñ";
  write_file(work / "largo.txt", "\t  clave" + long_line + "  \n");
  json found = search_folder(root(), "clave")["matches"][0]["text"];
  std::string expected = "clave";
  // "clave" is 5 characters, so 195 more make 200. As ñ takes two bytes, the result is 395 bytes
  // long, and a cut by bytes would fail here.
  for (int i = 0; i < 195; ++i) expected += "ñ";
  EXPECT_EQ(found, expected);
}

TEST_F(SearchTest, StopsAtTheFileAndMatchLimits) {
  struct Case {
    const char* what;
    int files;
    int matching_lines_per_file;
    std::size_t matches;
    int files_scanned;
  };
  // The counter includes the file at which the search stops: 6,001 for a limit of 6,000 files, and
  // 61 when the first 60 files used up the matches. In the last case the limit falls inside a
  // single file.
  const Case cases[] = {
      {"more than 6,000 files", 6'050, 0, 0, 6'001},
      {"60 matches across files", 70, 1, 60, 61},
      {"60 matches in one file", 1, 100, 60, 1},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps the files of one from being counted in the next.
    TempDir folder;
    std::string content;
    for (int i = 0; i < c.matching_lines_per_file; ++i) content += "una aguja\n";
    content += "heno\n";
    for (int i = 0; i < c.files; ++i) {
      // Appended rather than "d" + ...: GCC 12 warns wrongly (-Wrestrict) on
      // that form in a release build.
      std::string dir = "d";
      // Spreads the files over seven folders, so number 8 goes to d1 and the limits must hold
      // across folders.
      dir += std::to_string(i % 7);
      write_file(folder / dir / (std::to_string(i) + ".txt"), content);
    }
    json record = search_folder(folder.path().string(), "AGUJA");
    EXPECT_EQ(record["matches"].size(), c.matches) << c.what;
    EXPECT_EQ(record["files_scanned"], c.files_scanned) << c.what;
  }
}

}  // namespace
}  // namespace tovira::test
