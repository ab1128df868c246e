/*
 * Checks that a write can be taken back. write_text_file returns a record whose backup field is
 * the name of the saved copy, or null for a new file, and undo_write takes that same value to
 * restore the old content or withdraw the file. The refusal tests also check that the target keeps
 * its content when a write or an undo fails.
 */
#include <regex>

#include "core/files/backups.hpp"
#include "native/files/files_fixture.hpp"

namespace tovira::test {
namespace {

using WriteUndoTest = FilesTest;
using std::chrono::system_clock;

// Counts direct children only. It throws if the folder does not exist, so the folder must have
// been made first.
std::size_t count_entries(const fs::path& folder) {
  std::size_t n = 0;
  for (auto it = fs::directory_iterator(folder); it != fs::directory_iterator(); ++it) ++n;
  return n;
}

TEST_F(WriteUndoTest, OverwritingKeepsADatedBackupThatUndoRestores) {
  write_file(work / "src" / "app.js", "viejo\r\n");
  fs::permissions(work / "src" / "app.js", fs::perms(0640));
  // The original is made a year old so that a copy inheriting its time would stand out from one
  // dated now.
  set_modified(work / "src" / "app.js", system_clock::now() - std::chrono::hours(24 * 365));
  auto before = system_clock::now();
  json record = write_text_file(root(), "src/app.js", "nuevo\r\nñ", copies);
  EXPECT_EQ(record["path"], "src/app.js");
  EXPECT_EQ(record["created"], false);
  std::string backup = record["backup"];
  EXPECT_TRUE(std::regex_match(backup, std::regex("[0-9]{13}-app\\.js"))) << backup;
  EXPECT_EQ(read_file(work / "src" / "app.js"), "nuevo\r\nñ");
  EXPECT_EQ(read_file(copies / backup), "viejo\r\n");
  EXPECT_EQ(fs::status(copies / backup).permissions(), fs::perms(0640));
  // The copy is dated at the backup, so pruning counts its own age.
  EXPECT_GE(modified(copies / backup), before - std::chrono::seconds(1));
  // Pruning at the present time must keep the copy that was just made, since the undo below needs
  // it.
  prune_backups(copies, system_clock::now());
  EXPECT_TRUE(fs::exists(copies / backup));

  undo_write(root(), "src/app.js", backup, copies);
  EXPECT_EQ(read_file(work / "src" / "app.js"), "viejo\r\n");
  EXPECT_TRUE(fs::exists(copies / backup)) << "the backup stays";
}

// With no earlier content to restore, undo moves the file into the copies folder under a
// "deshecho" name, so its text is not lost.
TEST_F(WriteUndoTest, ANewFileInNewFoldersIsWithdrawnByUndoOnce) {
  json record = write_text_file(root(), "nuevo/dentro/f.txt", "contenido", copies);
  EXPECT_EQ(record, (json{{"path", "nuevo/dentro/f.txt"}, {"created", true}, {"backup", nullptr}}));
  EXPECT_EQ(read_file(work / "nuevo" / "dentro" / "f.txt"), "contenido");
  EXPECT_FALSE(fs::exists(copies)) << "nothing to back up";

  undo_write(root(), "nuevo/dentro/f.txt", std::nullopt, copies);
  EXPECT_FALSE(fs::exists(work / "nuevo" / "dentro" / "f.txt"));
  ASSERT_EQ(count_entries(copies), 1u);
  // Taking the first entry is enough, as the count above has just shown that there is only one.
  fs::path withdrawn = fs::directory_iterator(copies)->path();
  EXPECT_TRUE(
      std::regex_match(withdrawn.filename().string(), std::regex("[0-9]{13}-deshecho-f\\.txt")));
  EXPECT_EQ(read_file(withdrawn), "contenido");

  // The file is already gone, and that counts as done: no error and no second copy.
  undo_write(root(), "nuevo/dentro/f.txt", std::nullopt, copies);
  EXPECT_EQ(count_entries(copies), 1u) << "a second undo does nothing";
}

TEST_F(WriteUndoTest, RefusesFoldersBadBackupNamesAndReportsMissingBackups) {
  fs::create_directories(work / "carpeta");
  write_file(work / "a.txt", "a");
  // This file sits just above the copies folder, so "../secreto.txt" names something that exists
  // and the refusal cannot come from a missing file.
  write_file(tmp / "datos" / "secreto.txt", "s");
  const char* folder = "Ahí hay una carpeta, no un archivo";
  EXPECT_EQ(failure_of([&] { write_text_file(root(), "carpeta", "x", copies); }), folder);
  EXPECT_EQ(failure_of([&] { write_text_file(root(), ".", "x", copies); }), folder);
  for (const char* bad : {"../secreto.txt", "/etc/passwd", "./x", "C:x", "a/../../x"}) {
    EXPECT_EQ(failure_of([&] { undo_write(root(), "a.txt", std::string(bad), copies); }),
              "Ruta no permitida")
        << bad;
  }
  // A plain name passes the path check, so the failure is the system's own error for a missing
  // copy.
  EXPECT_EQ(failure_of([&] { undo_write(root(), "a.txt", std::string("123-a.txt"), copies); }),
            "No such file or directory (os error 2)");
  EXPECT_EQ(read_file(work / "a.txt"), "a");
}

TEST_F(WriteUndoTest, AFailedBackupLeavesTheFileUntouched) {
  write_file(work / "a.txt", "a");
  // A regular file in the place of the copies folder makes the backup step fail.
  write_file(tmp / "datos" / "copias", "un archivo donde va la carpeta");
  std::string message = failure_of([&] { write_text_file(root(), "a.txt", "b", copies); });
  EXPECT_NE(message.find("(os error "), std::string::npos) << message;
  // The old content shows that the backup is made before the file is overwritten.
  EXPECT_EQ(read_file(work / "a.txt"), "a");
}

}  // namespace
}  // namespace tovira::test
