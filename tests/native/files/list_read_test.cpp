/*
 * Checks how a folder is listed and how a text file is read, using real files in a fresh temporary
 * folder for each test. Listings are compared as JSON for order, size and the names left out, and
 * reads for their text, line count and size limit. Refusals go through failure_of, which turns a
 * thrown CommandError into its message, so an empty string there means success.
 */
#include <sys/stat.h>

#include <set>

#include "native/files/files_fixture.hpp"

namespace tovira::test {
namespace {

using ListReadTest = FilesTest;

// Names are ordered by their lower-case bytes within each kind: '.' sorts before letters, and the
// UTF-8 lead byte of Ñ after all of ASCII. The symlink to a folder counts as a file, and its size
// is the length of the target path it stores.
TEST_F(ListReadTest, ListsFoldersFirstThenByLowerCaseNameWithoutProtectedNames) {
  write_file(work / "b.txt", "");
  write_file(work / "A.txt", "abc");
  write_file(work / ".gitignore", "x\n");
  write_file(work / ".env", "S=1");
  write_file(work / "llave.pem", "");
  write_file(work / "Ñu.txt", "");
  fs::create_directories(work / "Zeta");
  fs::create_directories(work / "alfa");
  fs::create_directories(work / "node_modules");
  fs::create_symlink(work / "alfa", work / "enlace");
  json listing = list_folder(root(), ".");
  const json expected = json::parse(R"([
    {"name": "alfa", "dir": true, "size": 0},
    {"name": "Zeta", "dir": true, "size": 0},
    {"name": ".gitignore", "dir": false, "size": 2},
    {"name": "A.txt", "dir": false, "size": 3},
    {"name": "b.txt", "dir": false, "size": 0},
    {"name": "enlace", "dir": false, "size": )" +
                                    std::to_string((work / "alfa").string().size()) + R"(},
    {"name": "Ñu.txt", "dir": false, "size": 0}
  ])");
  EXPECT_EQ(listing["entries"], expected);
}

TEST_F(ListReadTest, AFolderOfAThousandFilesGivesFourHundredSortedEntries) {
  for (int i = 0; i < 1000; ++i) {
    // Odd numbers get a capital A. A case-sensitive sort would put all of those before the
    // lower-case names and fail the order check below.
    write_file(work / ((i % 2 ? "Archivo_" : "archivo_") + std::to_string(i) + ".txt"), "x");
  }
  for (int i = 0; i < 20; ++i) fs::create_directories(work / ("carpeta_" + std::to_string(i)));
  json entries = list_folder(root(), ".")["entries"];
  ASSERT_EQ(entries.size(), 400u);
  // A set drops repeats, so 400 names at the end prove that no entry came twice.
  std::set<std::string> names;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string name = entries[i]["name"];
    names.insert(name);
    EXPECT_EQ(entries[i]["dir"], name.starts_with("carpeta_")) << name;
    EXPECT_TRUE(fs::exists(work / name)) << name;
    if (i == 0) continue;
    const json& before = entries[i - 1];
    std::string lower_before = before["name"], lower = name;
    for (char& c : lower_before) c = static_cast<char>(std::tolower(c));
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    // When the two kinds differ, the earlier entry must be the folder; otherwise the lower-case
    // names must not descend.
    bool ordered =
        before["dir"] != entries[i]["dir"] ? before["dir"] == true : lower_before <= lower;
    EXPECT_TRUE(ordered) << before["name"] << " before " << name;
  }
  EXPECT_EQ(names.size(), 400u);
}

TEST_F(ListReadTest, ListingSomethingThatIsNotAFolderFails) {
  write_file(work / "a.txt", "");
  for (const char* rel : {"a.txt", "no_existe", "no/existe"}) {
    EXPECT_EQ(failure_of([&] { list_folder(root(), rel); }), "No existe esa carpeta") << rel;
  }
}

TEST_F(ListReadTest, ReadsUpTo400KBAndNamesTheSizeBeyond) {
  // The limit is 400 * 1024 = 409,600 bytes, and that size still passes. The message divides by
  // 1024 and drops the rest, so one byte over still says 400 KB, and 2,000,000 bytes say 1953 KB.
  const std::pair<std::size_t, std::string> cases[] = {
      {409'600, ""},
      {409'601, "El archivo pesa 400 KB; solo leo archivos de texto de hasta 400 KB"},
      {2'000'000, "El archivo pesa 1953 KB; solo leo archivos de texto de hasta 400 KB"},
  };
  for (const auto& [size, message] : cases) {
    write_file(work / "grande.txt", std::string(size, 'a'));
    EXPECT_EQ(failure_of([&] { read_text_file(root(), "grande.txt"); }), message) << size;
  }
  // The loop left the two-million-byte file behind, so it is rewritten at the limit before its
  // full length is checked.
  write_file(work / "grande.txt", std::string(409'600, 'a'));
  EXPECT_EQ(read_text_file(root(), "grande.txt")["text"].get<std::string>().size(), 409'600u);
}

TEST_F(ListReadTest, CountsLinesAndRepairsInvalidText) {
  // A final line break ends a line without opening another: "a\nb" and "a\nb\n" both count 2,
  // while the empty line in "a\n\nb" brings it to 3.
  const std::pair<std::string, int> cases[] = {
      {"", 0},           {"a", 1},  {"a\n", 1},  {"a\nb", 2},   {"a\nb\n", 2},
      {"a\r\nb\r\n", 2}, {"\n", 1}, {"\n\n", 2}, {"a\n\nb", 3},
  };
  for (const auto& [text, lines] : cases) {
    write_file(work / "t.txt", text);
    json record = read_text_file(root(), "t.txt");
    EXPECT_EQ(record["lines"], lines) << text;
    EXPECT_EQ(record["text"], text);
  }
  // The byte e9 opens a sequence that the space cuts short, and ff is not valid anywhere in UTF-8.
  // Each turns into one U+FFFD and the text around it stays.
  write_file(work / "t.txt", "caf\xe9 \xff\n");
  EXPECT_EQ(read_text_file(root(), "t.txt")["text"], "caf\uFFFD \uFFFD\n");
}

TEST_F(ListReadTest, RefusesBinaryFilesFoldersAndPipes) {
  // The explicit length keeps the zero byte and what follows; without it the string would end at
  // "ab" and be plain text.
  write_file(work / "b.bin", std::string("ab\0cd", 5));
  fs::create_directories(work / "carpeta");
  ASSERT_EQ(::mkfifo((work / "tubo").c_str(), 0600), 0);
  EXPECT_EQ(failure_of([&] { read_text_file(root(), "b.bin"); }),
            "Es un archivo binario, no de texto");
  // A pipe would block the window thread forever if it were opened.
  for (const char* rel : {"carpeta", "no_existe.txt", "tubo", "."}) {
    EXPECT_EQ(failure_of([&] { read_text_file(root(), rel); }), "No existe ese archivo") << rel;
  }
}

}  // namespace
}  // namespace tovira::test
