/*
 * Runs the file, artifact and backup commands through a separate bridge process and checks the
 * JSON that comes back. Each test sends commands with ok() or err(), which also assert the kind of
 * answer, and then looks at the disk directly to confirm the effect. The working folder travels in
 * every fs_ call as `root`, while backups and artifacts land below the data folder given to the
 * process at start.
 */
#include "native/files/files_fixture.hpp"
#include "support/bridge_process.hpp"

namespace tovira::test {
namespace {

// The commands as the page reaches them, through a real tovira-bridge.
class BridgeFilesTest : public FilesTest {
 protected:
  // Must stay declared before `bridge`, whose initializer reads it.
  fs::path data = tmp / "datos";
  BridgeProcess bridge{
      {"--config-dir", (tmp / "config").string(), "--default-data-dir", data.string()}};

  // EXPECT is used because ASSERT can't return from a function with a result. If "ok" is missing,
  // the lookup below inserts and returns null, so a call compared with nullptr fails only through
  // this check.
  json ok(const std::string& cmd, const json& args) {
    json answer = bridge.call(cmd, args);
    EXPECT_TRUE(answer.contains("ok")) << cmd << ": " << answer.dump();
    return answer["ok"];
  }
  std::string err(const std::string& cmd, const json& args) {
    json answer = bridge.call(cmd, args);
    EXPECT_TRUE(answer.contains("err")) << cmd << ": " << answer.dump();
    return answer.value("err", "");
  }
};

TEST_F(BridgeFilesTest, WriteReadListSearchAndUndo) {
  write_file(work / "notas.md", "Primera nota\n");
  json written =
      ok("fs_write", {{"root", root()}, {"rel", "notas.md"}, {"content", "Nota NUEVA\n"}});
  EXPECT_EQ(written["created"], false);
  // The answer holds just the file name of the copy, to be looked up in "copias"; fs_undo takes
  // the same name back.
  std::string backup = written["backup"];
  EXPECT_EQ(read_file(data / "copias" / backup), "Primera nota\n");

  EXPECT_EQ(ok("fs_read", {{"root", root()}, {"rel", "notas.md"}}),
            (json{{"path", "notas.md"}, {"lines", 1}, {"text", "Nota NUEVA\n"}}));
  // The size is in bytes: "Nota NUEVA\n" is 4 + 1 + 5 + 1 = 11. The folder itself is reported with
  // an empty path.
  EXPECT_EQ(
      ok("fs_list", {{"root", root()}, {"rel", "."}}),
      (json{{"path", ""},
            {"entries", json::array({{{"name", "notas.md"}, {"dir", false}, {"size", 11}}})}}));
  // The lower-case query finds "NUEVA", so case is ignored, and the matched line comes back
  // without its line break.
  EXPECT_EQ(ok("fs_search", {{"root", root()}, {"query", "nueva"}})["matches"],
            json::array({{{"file", "notas.md"}, {"line", 1}, {"text", "Nota NUEVA"}}}));

  EXPECT_EQ(ok("fs_undo", {{"root", root()}, {"rel", "notas.md"}, {"backup", backup}}), nullptr);
  EXPECT_EQ(read_file(work / "notas.md"), "Primera nota\n");
  ok("fs_write", {{"root", root()}, {"rel", "otra.md"}, {"content", "x"}});
  // A null backup stands for a file that didn't exist before the write, so undoing it deletes the
  // file.
  EXPECT_EQ(ok("fs_undo", {{"root", root()}, {"rel", "otra.md"}, {"backup", nullptr}}), nullptr);
  EXPECT_FALSE(fs::exists(work / "otra.md"));
}

TEST_F(BridgeFilesTest, RefusesHostilePathsAndBadArguments) {
  EXPECT_EQ(err("fs_read", {{"root", root()}, {"rel", "../fuera"}}), kLeaves);
  EXPECT_EQ(err("fs_write", {{"root", root()}, {"rel", ".env"}, {"content", "x"}}), kProtected);
  EXPECT_EQ(err("fs_search", {{"root", root()}, {"query", "  "}}), "Escribe qué buscar");
  // A backup of the wrong type is turned down by name and value, not taken for the null that would
  // delete the file.
  EXPECT_EQ(err("fs_undo", {{"root", root()}, {"rel", "a"}, {"backup", 5}}),
            "invalid args `backup` for command `fs_undo`: invalid type: integer `5`, expected a "
            "string");
  EXPECT_EQ(err("art_save", {{"title", "t"}, {"id", "i"}, {"files", json::array({"a.js"})}}),
            "invalid args `files` for command `art_save`: expected a sequence of [name, content] "
            "string pairs");
}

TEST_F(BridgeFilesTest, SavesAndOpensArtifactFoldersAndPrunes) {
  fs::path artifacts = data / "artefactos";
  // This conversation has no folder yet, so the parent folder is opened instead, as the first
  // event below confirms.
  EXPECT_EQ(ok("art_open", {{"title", "Charla"}, {"id", "abc"}}), nullptr);
  EXPECT_TRUE(fs::is_directory(artifacts)) << "created when missing";
  json saved = ok("art_save", {{"title", "Charla: uno"},
                               {"id", "k-9"},
                               {"files", json::array({json::array({"a.py", "print(1)"})})}});
  // The colon is dropped from the title and the hyphen from the id: "Charla: uno" with "k-9" gives
  // "Charla uno (k9)".
  EXPECT_EQ(saved, (artifacts / "Charla uno (k9)").string());
  EXPECT_EQ(read_file(artifacts / "Charla uno (k9)" / "a.py"), "print(1)");
  ok("art_open", {{"title", "Charla: uno"}, {"id", "k-9"}});
  const std::vector<json>& events = bridge.events();
  // Two events for two art_open calls: art_save in between sends none. ASSERT stops here because
  // the next lines index into the list.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["payload"], (json{{"what", "path"}, {"target", artifacts.string()}}));
  EXPECT_EQ(events[1]["payload"],
            (json{{"what", "path"}, {"target", (artifacts / "Charla uno (k9)").string()}}));

  EXPECT_EQ(ok("backups_prune", json::object()), nullptr);  // no copies folder yet
  write_file(data / "copias" / "viejo.txt", "x");
  set_modified(data / "copias" / "viejo.txt",
               std::chrono::system_clock::now() - std::chrono::hours(24 * 31));
  EXPECT_EQ(ok("backups_prune", json::object()), nullptr);
  EXPECT_FALSE(fs::exists(data / "copias" / "viejo.txt"));
}

}  // namespace
}  // namespace tovira::test
