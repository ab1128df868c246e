/*
 * Checks that reads, writes, listings, searches and undos stay within the working folder and keep
 * off protected names. A table first fixes which names are protected. The fixture then lays out
 * files and symbolic links, some leading out and some not, and the tests compare the failure text
 * for each path. Where a write is refused, they also look at the disk, since a correct message
 * alone wouldn't show that nothing was touched.
 */
#include "core/files/protected_names.hpp"
#include "native/files/files_fixture.hpp"

namespace tovira::test {
namespace {

TEST(ProtectedNames, FollowTheExactPrefixAndSuffixRulesInAnyCase) {
  // The near misses mark the edges of each rule: ".env" counts whole or followed by a dot, so
  // ".env.local" matches but ".envrc" and ".env-example" don't; "id_rsa" must be at the start;
  // "pem" without its dot is no suffix. The last entry is not valid UTF-8 and must still match by
  // its ending.
  const std::pair<std::string, bool> cases[] = {
      {".env", true},           {".ENV", true},           {".git", true},
      {"node_modules", true},   {"Node_Modules", true},   {".env.local", true},
      {".ENV.local", true},     {"id_rsa", true},         {"id_rsa.pub", true},
      {"ID_RSA_old", true},     {"Server.PEM", true},     {"tls.key", true},
      {"cert.p12", true},       {"cert.PFX", true},       {"claves.kdbx", true},
      {"llave.\u212Aey", true},  // KELVIN SIGN lower-cases to an ASCII "k"
      {".gitignore", false},    {".env-example", false},  {".envrc", false},
      {"env", false},           {"keys.txt", false},      {"pem", false},
      {"my_id_rsa", false},     {"node_modules2", false}, {"\xff.pem", true},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(is_protected_name(name), expected) << name;
  }
}

class Confinement : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    write_file(work / "sub" / "a.txt", "hola\n");
    write_file(work / ".env", "SECRETO=1\n");
    write_file(outside / "secreto.txt", "fuera\n");
    fs::create_symlink(outside / "secreto.txt", work / "enlace_archivo");
    fs::create_symlink(outside, work / "enlace_carpeta");
    // A relative target is resolved from the folder that holds the link, so this one leads to the
    // parent of the working folder, and "arriba/fuera" from there to the outside folder.
    fs::create_symlink("..", work / "arriba");
    // This link and the next point at things that don't exist. Creating a link doesn't check its
    // target, and a write through them would make the missing file or folder outside.
    fs::create_symlink(outside / "nuevo.txt", work / "colgante");
    fs::create_symlink(outside / "aun" / "no", work / "colgante_carpeta");
    fs::create_symlink("sub/a.txt", work / "enlace_dentro");
    fs::create_symlink(".env", work / "enlace_env");
  }

  std::string read(const std::string& rel) {
    return failure_of([&] { read_text_file(root(), rel); });
  }
  std::string write(const std::string& rel) {
    return failure_of([&] { write_text_file(root(), rel, "x", copies); });
  }
};

TEST_F(Confinement, HarmlessSpellingsReachTheSameFile) {
  const std::string spellings[] = {
      "sub/a.txt",  "/sub/a.txt",  "\\sub\\a.txt",  "  sub/a.txt \t", "./sub/a.txt",
      "sub//a.txt", "sub/./a.txt", "//\\sub/a.txt", "sub\\a.txt",
  };
  for (const std::string& rel : spellings) {
    json record = read_text_file(root(), rel);
    // The record carries the tidied path, not the spelling that was sent.
    EXPECT_EQ(record["path"], "sub/a.txt") << rel;
    EXPECT_EQ(record["text"], "hola\n") << rel;
  }
  EXPECT_EQ(list_folder(root(), ".")["path"], "");
  EXPECT_EQ(list_folder(root(), "")["path"], "");
  EXPECT_EQ(list_folder(root(), "/./sub/")["path"], "sub");
}

TEST_F(Confinement, HostilePathsAreRefusedForReadingAndWriting) {
  // The explicit length of 12 keeps the zero byte and the "/x" after it; built from the bare
  // literal, the string would end at "sub/a.txt" and be accepted. "sub/.." is refused although it
  // would land on the working folder itself. ".git/config" doesn't exist here, so the refusal
  // rests on the name, and "enlace_env" is judged by where it leads.
  const std::pair<std::string, const char*> cases[] = {
      {"..", kLeaves},
      {"../fuera/secreto.txt", kLeaves},
      {"sub/../../fuera/secreto.txt", kLeaves},
      {"sub/..", kLeaves},
      {"sub\\..\\..\\x", kLeaves},
      {"C:\\Windows\\win.ini", kLeaves},
      {"c:x.txt", kLeaves},
      {std::string("sub/a.txt\0/x", 12), kLeaves},
      {".env", kProtected},
      {".git/config", kProtected},
      {"sub/.ENV.local", kProtected},
      {"claves/Server.PEM", kProtected},
      {"node_modules/x/index.js", kProtected},
      {"id_rsa.pub", kProtected},
      {"enlace_archivo", kLeaves},
      {"enlace_carpeta/secreto.txt", kLeaves},
      {"arriba/fuera/secreto.txt", kLeaves},
      {"enlace_env", kProtected},
  };
  for (const auto& [rel, message] : cases) {
    EXPECT_EQ(read(rel), message) << "read " << rel;
    EXPECT_EQ(write(rel), message) << "write " << rel;
  }
  // Every path above was also written to, so unchanged contents show that the refusal came before
  // any byte was stored.
  EXPECT_EQ(read_file(outside / "secreto.txt"), "fuera\n");
  EXPECT_EQ(read_file(work / ".env"), "SECRETO=1\n");
  EXPECT_EQ(failure_of([&] { list_folder(root(), "enlace_carpeta"); }), kLeaves);
  EXPECT_EQ(failure_of([&] { list_folder(root(), "arriba"); }), kLeaves);
}

TEST_F(Confinement, NewFilesBelowLinksThatLeadOutsideAreRefused) {
  const std::string rels[] = {
      "enlace_carpeta/nueva/mas/hondo.txt",  // intermediate folders do not exist yet
      "colgante",                            // a link to a file that does not exist
      "colgante_carpeta/x.txt",              // a link to a folder that does not exist
      "arriba/fuera/otro.txt",
  };
  for (const std::string& rel : rels) EXPECT_EQ(write(rel), kLeaves) << rel;
  // None of the parent folders may appear either: the refusal has to come before folders are
  // created.
  EXPECT_FALSE(fs::exists(outside / "nueva"));
  EXPECT_FALSE(fs::exists(outside / "nuevo.txt"));
  EXPECT_FALSE(fs::exists(outside / "aun"));
  EXPECT_FALSE(fs::exists(outside / "otro.txt"));
}

TEST_F(Confinement, LinksThatStayInsideWorkAndAbsoluteLookingPathsStayInside) {
  EXPECT_EQ(read_text_file(root(), "enlace_dentro")["text"], "hola\n");
  // A leading slash only marks the path as relative to the folder.
  json written = write_text_file(root(), "/etc/nuevo.txt", "dentro", copies);
  EXPECT_EQ(written["path"], "etc/nuevo.txt");
  EXPECT_EQ(read_file(work / "etc" / "nuevo.txt"), "dentro");
  // The folder itself may be named through a link.
  fs::create_symlink(work, tmp / "atajo");
  // Once the folder is reached through a link, the links within are still judged against the real
  // folder: the inner one opens and the outer one is refused.
  EXPECT_EQ(read_text_file((tmp / "atajo").string(), "enlace_dentro")["text"], "hola\n");
  EXPECT_EQ(failure_of([&] { read_text_file((tmp / "atajo").string(), "enlace_archivo"); }),
            kLeaves);
}

TEST_F(Confinement, AMissingWorkingFolderOrAFileUsedAsAFolderIsReported) {
  const char* gone = "La carpeta de trabajo ya no existe";
  // Covers a path that doesn't exist and an empty one. The loop variable hides the fixture's
  // root() inside the body, so the calls use `root` without parentheses.
  for (const std::string& root : {(tmp / "no_existe").string(), std::string()}) {
    EXPECT_EQ(failure_of([&] { list_folder(root, "."); }), gone);
    EXPECT_EQ(failure_of([&] { read_text_file(root, "a"); }), gone);
    EXPECT_EQ(failure_of([&] { write_text_file(root, "a", "", copies); }), gone);
    EXPECT_EQ(failure_of([&] { undo_write(root, "a", std::nullopt, copies); }), gone);
    EXPECT_EQ(failure_of([&] { search_folder(root, "a"); }), gone);
  }
  // "sub/a.txt" is a regular file, so a path below it stays inside and fails with the system's own
  // error instead of kLeaves.
  EXPECT_EQ(write("sub/a.txt/dentro.txt"), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace tovira::test
