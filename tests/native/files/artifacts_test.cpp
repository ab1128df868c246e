/*
 * Checks how conversation titles and ids become folder names, which file names an artifact may
 * have, and how artifacts are saved and old backups pruned. The two name tests are plain tables
 * without a fixture. The others work on real files and set modification times by hand, because
 * those times are both what pruning goes by and the evidence that a file was left alone.
 */
#include "core/files/artifacts.hpp"
#include "core/files/backups.hpp"
#include "native/files/files_fixture.hpp"

namespace tovira::test {
namespace {

using std::chrono::hours;
using std::chrono::system_clock;

TEST(ArtifactFolderNames, CleanTheTitleAndKeepSixLettersOrDigitsOfTheId) {
  struct Case {
    std::string title, id, expected;
  };
  // Titles are cut at 60 characters and trimmed afterwards: 59 "b" plus " cola" is cut right after
  // the space, which then goes, leaving 59. Only ASCII letters and digits of the id count, so
  // "ÁÉ-xyz" gives "xyz". A title with nothing left falls back to "Sesión".
  const Case cases[] = {
      {"Plan: a/b\\c *¿qué? \"x\" <y> |z|.", "ab-12_cd34ef", "Plan abc ¿qué x y z (ab12cd)"},
      {"  / : * ? | . ", "x", "Sesión (x)"},
      {"", "", "Sesión ()"},
      {std::string(100, 'a'), "123", std::string(60, 'a') + " (123)"},
      {std::string(59, 'b') + " cola", "id", std::string(59, 'b') + " (id)"},
      {"Año ñandú...", "ÁÉ-xyz", "Año ñandú (xyz)"},
      {"con\tcontrol\x01\u0085es\u009f", "z", "concontroles (z)"},
      {"  x . ", "q", "x (q)"},
      {"..", "1", "Sesión (1)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(conversation_folder_name(c.title, c.id), c.expected) << c.title;
  }
}

TEST(ArtifactFileNames, AcceptOnlyPlainAsciiNames) {
  const std::pair<std::string, bool> cases[] = {
      {"index.html", true}, {"a_b-c.1.js", true},      {"README", true},       {"", false},
      {".oculto", false},   {"con espacio.js", false}, {"canción.txt", false}, {"a/b.js", false},
      {"..", false},        {"a\\b", false},
  };
  for (const auto& [name, accepted] : cases)
    EXPECT_EQ(is_artifact_file_name(name), accepted) << name;
}

class ArtifactsTest : public FilesTest {
 protected:
  fs::path folder = tmp / "artefactos" / "Charla (abc)";
};

TEST_F(ArtifactsTest, WritesAcceptedNamesAndRewritesOnlyWhatChanged) {
  save_artifact_files(
      folder,
      {{"a.html", "<p>a</p>"}, {"b.js", "b()"}, {"../x.js", "no"}, {".h", "no"}, {"ñ.txt", "no"}});
  EXPECT_EQ(read_file(folder / "a.html"), "<p>a</p>");
  EXPECT_EQ(read_file(folder / "b.js"), "b()");
  // Exactly two entries shows that refused names are skipped one by one, without stopping the
  // accepted ones from being written.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
  EXPECT_FALSE(fs::exists(tmp / "artefactos" / "x.js"));

  // Moved two days back so that any rewrite shows as a newer time, however coarse the file
  // system's clock is.
  auto long_ago = system_clock::now() - hours(48);
  set_modified(folder / "a.html", long_ago);
  set_modified(folder / "b.js", long_ago);
  save_artifact_files(folder, {{"a.html", "<p>a</p>"}, {"b.js", "b()"}});
  EXPECT_EQ(modified(folder / "a.html"), long_ago);
  EXPECT_EQ(modified(folder / "b.js"), long_ago);

  // Only b.js differs, so a.html must keep its old time even though both are saved in one call.
  save_artifact_files(folder, {{"a.html", "<p>a</p>"}, {"b.js", "b(2)"}});
  EXPECT_EQ(modified(folder / "a.html"), long_ago);
  EXPECT_EQ(read_file(folder / "b.js"), "b(2)");
  EXPECT_GT(modified(folder / "b.js"), long_ago);
}

TEST_F(ArtifactsTest, PrunesFilesOlderThanThirtyDaysOnly) {
  auto now = system_clock::now();
  // The second entry sits one second past the limit, to pin the cut at 30 days.
  const std::pair<const char*, system_clock::time_point> files[] = {
      {"31-dias.txt", now - hours(24 * 31)},
      {"30-dias-y-un-segundo.txt", now - hours(24 * 30) - std::chrono::seconds(1)},
      {"29-dias.txt", now - hours(24 * 29)},
      {"futuro.txt", now + hours(24 * 400)},
  };
  for (const auto& [name, when] : files) {
    write_file(copies / name, "x");
    // Has to follow the write, which would set the time to the present again.
    set_modified(copies / name, when);
  }
  // A year old, yet it must survive: pruning takes files and leaves folders.
  fs::create_directories(copies / "carpeta");
  set_modified(copies / "carpeta", now - hours(24 * 365));
  prune_backups(copies, now);
  EXPECT_FALSE(fs::exists(copies / "31-dias.txt"));
  EXPECT_FALSE(fs::exists(copies / "30-dias-y-un-segundo.txt"));
  EXPECT_TRUE(fs::exists(copies / "29-dias.txt"));
  EXPECT_TRUE(fs::exists(copies / "futuro.txt"));
  EXPECT_TRUE(fs::exists(copies / "carpeta"));
  prune_backups(tmp / "no_existe", now);  // nothing to prune, nothing thrown
}

}  // namespace
}  // namespace tovira::test
