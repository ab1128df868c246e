/*
 * Checks that symbolic links can't carry file operations out of the working folder, whatever
 * detour they take. SetUp builds the links and then records the outside folder, and the tests
 * compare that record again after the refused operations. Beyond the text file functions, it
 * covers artifact folders that are links, the two lower-level open functions side by side, and
 * very long or deep paths.
 */
#include <fcntl.h>
#include <unistd.h>

#include <map>

#include "core/files/artifacts.hpp"
#include "native/files/files_fixture.hpp"
#include "platform/beneath.hpp"

namespace tovira::test {
namespace {

// Everything below `folder` (links not followed): path -> content, or the
// link's target, or "" for a folder.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  // A sorted map, so two snapshots compare equal whatever order the directory is read in.
  std::map<std::string, std::string> seen;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string key = fs::relative(entry.path(), folder).string();
    // Links must be tested first: is_regular_file() looks through a link and would record the
    // target's content as if it were a file here.
    if (entry.is_symlink()) {
      seen[key] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      seen[key] = read_file(entry.path());
    } else {
      seen[key] = "";
    }
  }
  return seen;
}

// Links that try to lead out of the working folder: through a missing name
// followed by "..", through links to such links, by absolute targets, and
// by climbing above the folder after a missing name.
class EscapeTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    write_file(outside / "secreto.txt", "fuera\n");
    write_file(work / "sub" / "a.txt", "hola\n");
    write_file(work / ".git" / "config", "[core]\n");
    write_file(copies / "1-a.txt", "copia\n");
    link("../fuera", "enlace");
    // "nope" doesn't exist, so a check that gives up at the missing name could miss that the rest
    // goes through "enlace" and out.
    link("nope/../enlace/secreto.txt", "truco");
    link("nope/../enlace", "truco_dir");
    link("truco", "cadena");
    link("truco_dir", "cadena_dir");
    // From "sub" this climbs to the working folder, steps into the missing "nope" and back, climbs
    // once more to the parent and goes down into "fuera".
    link("../nope/../../fuera/secreto.txt", "sub/vuelta");
    // Two missing folders down and three up: one level above the working folder, then into
    // "fuera".
    link("nope/nada/../../../fuera", "sub_y_sube");
    link((outside / "secreto.txt").string(), "absoluto");
    link(outside.string(), "absoluto_dir");
    link("sub/nope", "colgante_dir");
    // Has to come last, once the outside folder has its content, because later comparisons are
    // made with this state.
    before_ = snapshot(outside);
  }

  // The target is stored as given, so a relative one counts from the folder of the link, not from
  // the working folder.
  void link(const std::string& target, const std::string& name) {
    fs::create_symlink(target, work / name);
  }

  void expect_outside_untouched(const std::string& what) {
    EXPECT_EQ(snapshot(outside), before_) << what;
  }

 private:
  std::map<std::string, std::string> before_;
};

// Each of these ends at the existing outside file, so reading, overwriting or deleting it would be
// possible if the link were followed.
const std::string kFileEscapes[] = {
    "truco",
    "cadena",
    "truco_dir/secreto.txt",
    "cadena_dir/secreto.txt",
    "sub/vuelta",
    "absoluto",
    "absoluto_dir/secreto.txt",
    "sub_y_sube/secreto.txt",
    "enlace/secreto.txt",
};
// These name files that don't exist yet. "colgante_dir" points at a missing folder inside the
// working folder and is refused as well. The last one uses the outside file as a folder and must
// give the same refusal, not a different error about what is there.
const std::string kNewFileEscapes[] = {
    "truco_dir/nuevo/x.txt",   "cadena_dir/nuevo/x.txt", "absoluto_dir/nuevo/x.txt",
    "sub_y_sube/nuevo.txt",    "enlace/nuevo.txt",       "colgante_dir/x.txt",
    "truco_dir/secreto.txt/x",
};

TEST_F(EscapeTest, ReadingWritingAndUndoingThroughEscapingLinksIsRefused) {
  for (const std::string& rel : kFileEscapes) {
    EXPECT_EQ(failure_of([&] { read_text_file(root(), rel); }), kLeaves) << "read " << rel;
    EXPECT_EQ(failure_of([&] { write_text_file(root(), rel, "pisado", copies); }), kLeaves)
        << "write " << rel;
    EXPECT_EQ(failure_of([&] { undo_write(root(), rel, std::string("1-a.txt"), copies); }), kLeaves)
        << "undo " << rel;
    // Without a backup, undoing means deleting, so following the link here would remove the
    // outside file.
    EXPECT_EQ(failure_of([&] { undo_write(root(), rel, std::nullopt, copies); }), kLeaves)
        << "withdraw " << rel;
    // Compared after each path, so a change is reported with the path that caused it.
    expect_outside_untouched(rel);
  }
  for (const std::string& rel : kNewFileEscapes) {
    EXPECT_EQ(failure_of([&] { write_text_file(root(), rel, "nuevo", copies); }), kLeaves) << rel;
    EXPECT_EQ(failure_of([&] { undo_write(root(), rel, std::string("1-a.txt"), copies); }), kLeaves)
        << "undo " << rel;
    expect_outside_untouched(rel);
  }
  EXPECT_EQ(failure_of([&] { list_folder(root(), "truco_dir"); }), kLeaves);
  EXPECT_FALSE(fs::exists(work / "nope")) << "no folder made on the way";
  EXPECT_FALSE(fs::exists(work / "sub" / "nope"));
  EXPECT_EQ(read_file(copies / "1-a.txt"), "copia\n");
}

TEST_F(EscapeTest, LinksThatStayInsideAreFollowedAndProtectedPlacesStayClosed) {
  link("../sub/a.txt", "sub/hermano");  // climbs and comes back down
  link("sub/hermano", "a_traves");      // a link to a link
  link(".git", "repo");
  EXPECT_EQ(read_text_file(root(), "a_traves")["text"], "hola\n");
  // The write goes through the link to sub/a.txt, so it counts as an overwrite: "created" is false
  // and the old content is kept as a backup.
  json written = write_text_file(root(), "sub/hermano", "nuevo\n", copies);
  EXPECT_EQ(written["created"], false);
  EXPECT_EQ(read_file(work / "sub" / "a.txt"), "nuevo\n");
  EXPECT_EQ(read_file(copies / written["backup"].get<std::string>()), "hola\n");
  // Undone through a different link than it was written through; both end at sub/a.txt, so the
  // backup returns to the right place.
  undo_write(root(), "a_traves", written["backup"].get<std::string>(), copies);
  EXPECT_EQ(read_file(work / "sub" / "a.txt"), "hola\n");

  // "repo" is a harmless name, so the refusal has to come from the ".git" it leads to.
  EXPECT_EQ(failure_of([&] { read_text_file(root(), "repo/config"); }), kProtected);
  EXPECT_EQ(failure_of([&] { write_text_file(root(), "repo/nuevo/x.txt", "x", copies); }),
            kProtected);
  EXPECT_EQ(failure_of([&] { list_folder(root(), "repo"); }), kProtected);
  EXPECT_FALSE(fs::exists(work / ".git" / "nuevo"));
}

TEST_F(EscapeTest, AnArtifactFolderThatIsALinkOutIsNotWrittenThrough) {
  fs::path artifacts = tmp / "artefactos";
  fs::create_directories(artifacts);
  fs::create_symlink(outside, artifacts / "Charla (abc)");
  // Steps into the missing "nope" and back, then climbs from "artefactos" to its parent and down
  // into "fuera".
  fs::create_symlink("nope/../../fuera", artifacts / "Truco (abc)");
  for (const char* name : {"Charla (abc)", "Truco (abc)"}) {
    EXPECT_EQ(failure_of([&] {
                save_artifact_files(artifacts / name, {{"a.js", "x"}});
              }),
              "Ruta no permitida")
        << name;
  }
  expect_outside_untouched("artifacts");
}

// The kernel's lookup and the walk that stands in for it where openat2 is
// missing agree on every case.
TEST_F(EscapeTest, TheKernelLookupAndThePortableWalkAgree) {
  link("../sub/a.txt", "sub/hermano");
  struct Case {
    std::string path;
    int error;  // 0: opens
  };
  // EXDEV marks a path that leaves the folder, even when it passes a missing name first. ENOENT is
  // for paths that stay inside but end at nothing, such as "colgante_dir". An empty path opens the
  // folder itself.
  const Case cases[] = {
      {"truco", EXDEV},
      {"cadena_dir/secreto.txt", EXDEV},
      {"sub/vuelta", EXDEV},
      {"absoluto", EXDEV},
      {"enlace/secreto.txt", EXDEV},
      {"sub_y_sube", EXDEV},
      {"..", EXDEV},
      {"/etc", EXDEV},
      {"sub/../..", EXDEV},
      {"colgante_dir", ENOENT},
      {"no/existe", ENOENT},
      {"sub/a.txt/x", ENOTDIR},
      {"sub/hermano", 0},
      {"sub/../sub/./a.txt", 0},
      {"", 0},
  };
  // O_PATH gives a descriptor that serves only as the starting point for lookups, not for reading
  // the folder.
  int folder = ::open(work.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (const Case& c : cases) {
    for (bool portable : {false, true}) {
      // Cleared so that an error left by an earlier case can't pass for this one's.
      errno = 0;
      int fd = portable ? platform::open_beneath_portable(folder, c.path, O_RDONLY)
                        : platform::open_beneath(folder, c.path, O_RDONLY);
      // Taken at once, before the check or close() can change errno.
      int error = fd < 0 ? errno : 0;
      EXPECT_EQ(error, c.error) << c.path << (portable ? " (portable)" : " (kernel)");
      if (fd >= 0) ::close(fd);
    }
  }
  ::close(folder);
}

TEST_F(EscapeTest, OverlongPathsAreRefusedAndDeepOnesWork) {
  std::string deep;
  // 4000 times "d/" is 8000 bytes, beyond Linux's usual path limit of 4096.
  for (int i = 0; i < 4'000; ++i) deep += "d/";
  EXPECT_EQ(failure_of([&] { read_text_file(root(), deep + "x.txt"); }), kLeaves);
  EXPECT_EQ(failure_of([&] { write_text_file(root(), deep + "x.txt", "x", copies); }), kLeaves);
  EXPECT_FALSE(fs::exists(work / "d"));

  std::string nested;
  // Only 400 bytes but 200 folders deep. The read comes first to show that nothing is there, so
  // the write must create the whole chain.
  for (int i = 0; i < 200; ++i) nested += "n/";
  EXPECT_EQ(failure_of([&] { read_text_file(root(), nested + "x.txt"); }), "No existe ese archivo");
  EXPECT_EQ(write_text_file(root(), nested + "x.txt", "hondo", copies)["created"], true);
  EXPECT_EQ(read_text_file(root(), nested + "x.txt")["text"], "hondo");
  fs::create_directories(work / "m");
  fs::create_symlink("../n", work / "m" / "n");  // the new file's parents pass a link
  // "m/n" leads to the sibling folder "n", so the missing "nuevo/otro" must be created there, as
  // the direct read below confirms.
  EXPECT_EQ(write_text_file(root(), "m/n/nuevo/otro/y.txt", "otro", copies)["created"], true);
  EXPECT_EQ(read_file(work / "n" / "nuevo" / "otro" / "y.txt"), "otro");
}

}  // namespace
}  // namespace tovira::test
