/*
 * Drives the store commands of a real bridge process and checks both the answers and the files
 * they leave below the data directory. Documents go in through store_write or are planted straight
 * on disk, which lets a test create damaged files, folders and leftovers that the commands
 * themselves wouldn't produce. A write passes through a sibling file ending in .tmp, and several
 * tests put something in that place to see what happens to the document. Tests share no files,
 * because the fixture gives each one its own temporary folder.
 */
#include <algorithm>

#include "core/json/json_depth.hpp"
#include "native/store/store_fixture.hpp"
#include "support/nested_json.hpp"

namespace tovira::test {
namespace {

TEST_F(StoreTest, WriteStoresCompactSortedJsonAndReadGivesItBack) {
  json value = json::parse(R"({"b": 1, "a": {"d": [1, "ñ"], "c": null}})");
  EXPECT_EQ(ok("store_write", {{"rel", "sesiones/a.json"}, {"value", value}}), nullptr);
  // The members come out in key order at each level, a before b and c before d, whatever order the
  // caller sent.
  EXPECT_EQ(read_file(data_dir / "sesiones" / "a.json"), R"({"a":{"c":null,"d":[1,"ñ"]},"b":1})");
  EXPECT_FALSE(std::filesystem::exists(data_dir / "sesiones" / "a.tmp"));
  EXPECT_EQ(ok("store_read", {{"rel", "sesiones/a.json"}}), value);
  // A "." in the middle of a path and a backslash as separator both lead to the same document.
  EXPECT_EQ(ok("store_read", {{"rel", "sesiones/./a.json"}}), value);
  EXPECT_EQ(ok("store_read", {{"rel", "sesiones\\a.json"}}), value);

  // A bare string is a document too, and a name without an extension is kept as it is.
  ok("store_write", {{"rel", "notas"}, {"value", "texto"}});
  EXPECT_EQ(read_file(data_dir / "notas"), "\"texto\"");
  EXPECT_FALSE(std::filesystem::exists(data_dir / "notas.tmp"));
}

TEST_F(StoreTest, ReadAnswersNullForWhatIsNotADocument) {
  write_file(data_dir / "roto.json", "{");
  // The lone byte 0xF1 starts a four-byte UTF-8 sequence that never comes, so the quoted text
  // isn't valid JSON.
  write_file(data_dir / "latin1.json", "\"\xf1\"");
  std::filesystem::create_directories(data_dir / "carpeta.json");
  // Too deep to handle without exhausting the stack.
  write_file(data_dir / "hondo.json", nested_json(100000, true));
  write_file(data_dir / "limite.json", nested_json(kMaxJsonDepth + 1));
  // The empty path stands for the data directory itself, which is a folder and therefore no
  // document.
  for (const char* rel : {"roto.json", "latin1.json", "carpeta.json", "falta.json", "",
                          "hondo.json", "limite.json"}) {
    EXPECT_EQ(ok("store_read", {{"rel", rel}}), nullptr) << rel;
  }
  // The depth limit is inclusive: a document of exactly kMaxJsonDepth levels is read, and one
  // level more gives null.
  write_file(data_dir / "limite.json", nested_json(kMaxJsonDepth));
  EXPECT_EQ(ok("store_read", {{"rel", "limite.json"}}), json::parse(nested_json(kMaxJsonDepth)));
}

TEST_F(StoreTest, EveryCommandRefusesPathsOutsideTheDataDirectory) {
  // This is the very file that "../fuera.json" would reach from the data directory, so a path that
  // slipped through would read, change or delete it.
  write_file(tmp / "fuera.json", "{}");
  const std::pair<const char*, const char*> calls[] = {
      {"store_read", "rel"},
      {"store_write", "rel"},
      {"store_delete", "rel"},
      {"store_list", "dir"},
  };
  for (const auto& [cmd, key] : calls) {
    for (const char* rel : {"../fuera.json", "/x.json", "C:/x.json", "./ajustes.json"}) {
      // The extra value member lets one call shape serve the four commands, though just the write
      // has a use for it.
      EXPECT_EQ(err(cmd, {{key, rel}, {"value", 1}}), "Ruta no permitida") << cmd << " " << rel;
    }
  }
  EXPECT_EQ(read_file(tmp / "fuera.json"), "{}");
  // The refusal comes before any folder is made.
  EXPECT_FALSE(std::filesystem::exists(data_dir));
}

TEST_F(StoreTest, WriteReplacesTheOldDocumentOverALeftoverTemporaryFile) {
  ok("store_write", {{"rel", "ajustes.json"}, {"value", {{"v", 1}}}});
  // A half-written file, as an interrupted write would leave, sits where the next write puts its
  // temporary file. It must be overwritten in full and not stop the write or mix with it.
  write_file(data_dir / "ajustes.tmp", "{\"v\":9, medio escr");
  ok("store_write", {{"rel", "ajustes.json"}, {"value", {{"v", 2}}}});
  EXPECT_EQ(ok("store_read", {{"rel", "ajustes.json"}}), (json{{"v", 2}}));
  EXPECT_FALSE(std::filesystem::exists(data_dir / "ajustes.tmp"));
}

TEST_F(StoreTest, AWriteThatFailsMidwayLeavesThePreviousDocumentReadable) {
  ok("store_write", {{"rel", "indice.json"}, {"value", {{"v", 1}}}});
  // Every write into /dev/full fails for lack of space, as a full disk would.
  std::filesystem::create_symlink("/dev/full", data_dir / "indice.tmp");
  EXPECT_EQ(err("store_write", {{"rel", "indice.json"}, {"value", {{"v", 2}}}}),
            "No space left on device (os error 28)");
  EXPECT_EQ(ok("store_read", {{"rel", "indice.json"}}), (json{{"v", 1}}));
}

TEST_F(StoreTest, WriteReportsAParentThatIsAFile) {
  write_file(data_dir / "sesiones", "no soy carpeta");
  // The file named sesiones must survive: a write reports the obstacle and doesn't clear it away.
  EXPECT_EQ(err("store_write", {{"rel", "sesiones/a.json"}, {"value", 1}}),
            "Not a directory (os error 20)");
  EXPECT_EQ(read_file(data_dir / "sesiones"), "no soy carpeta");
}

TEST_F(StoreTest, ListGivesOnlyReadableJsonDocumentsDirectlyInTheFolder) {
  // Two of these entries count: a.json and n.json, whose null is a valid document. The rest fall
  // out for an upper-case or different extension, for damaged or too deeply nested content, for
  // lying one folder further down, or for being a folder.
  write_file(data_dir / "s" / "a.json", R"({"id":"a"})");
  write_file(data_dir / "s" / "n.json", "null");
  write_file(data_dir / "s" / "b.JSON", R"({"id":"b"})");
  write_file(data_dir / "s" / "c.txt", R"({"id":"c"})");
  write_file(data_dir / "s" / "d.json", "no es JSON");
  write_file(data_dir / "s" / "h.json", nested_json(100000));
  write_file(data_dir / "s" / "dentro" / "e.json", R"({"id":"e"})");
  std::filesystem::create_directories(data_dir / "s" / "carpeta.json");
  json listed = ok("store_list", {{"dir", "s"}});
  ASSERT_TRUE(listed.is_array());
  std::vector<json> items(listed.begin(), listed.end());
  // A folder is listed in no fixed order, so the items are sorted before comparing; JSON values
  // order null before objects.
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items, (std::vector<json>{nullptr, {{"id", "a"}}}));
  // A missing folder, or a file given as the folder, yields an empty list and not an error.
  EXPECT_EQ(ok("store_list", {{"dir", "falta"}}), json::array());
  EXPECT_EQ(ok("store_list", {{"dir", "s/a.json"}}), json::array());
}

TEST_F(StoreTest, DeleteRemovesFilesAndIgnoresWhatIsNotThere) {
  ok("store_write", {{"rel", "sesiones/a.json"}, {"value", 1}});
  EXPECT_EQ(ok("store_delete", {{"rel", "sesiones/a.json"}}), nullptr);
  EXPECT_FALSE(std::filesystem::exists(data_dir / "sesiones" / "a.json"));
  // Deleting is repeatable: a missing file, or even a missing parent folder, still answers null. A
  // folder is an error and stays.
  EXPECT_EQ(ok("store_delete", {{"rel", "sesiones/a.json"}}), nullptr);
  EXPECT_EQ(ok("store_delete", {{"rel", "nada/b.json"}}), nullptr);
  EXPECT_EQ(err("store_delete", {{"rel", "sesiones"}}), "Is a directory (os error 21)");
  EXPECT_TRUE(std::filesystem::is_directory(data_dir / "sesiones"));
}

TEST_F(StoreTest, StatsCountEveryEntryOfTheSessionsFolder) {
  EXPECT_EQ(ok("store_stats"), (json{{"bytes", 0}, {"sessions", 0}}));
  write_file(data_dir / "sesiones" / "a.json", "123");
  write_file(data_dir / "sesiones" / "b.txt", "12345");
  write_file(data_dir / "sesiones" / "sub" / "c.json", "1234567");
  write_file(data_dir / "otra" / "d.json", "1234567");
  // The bytes are 3 + 5 = 8 from the two files directly in the folder. The sessions are 3 because
  // the subfolder counts as an entry, though the 7 bytes inside it don't, and the file under otra
  // adds nothing.
  EXPECT_EQ(ok("store_stats"), (json{{"bytes", 8}, {"sessions", 3}}));
}

}  // namespace
}  // namespace tovira::test
