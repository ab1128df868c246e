/*
 * Checks the two path functions that the store's file handling builds on, as tables of input and
 * expected result. safe_join() turns a caller's relative text into a path below a base or throws
 * CommandError, and temporary_sibling() names the file next to a target that a write can fill
 * first.
 */
#include <gtest/gtest.h>

#include "core/host/command_error.hpp"
#include "core/store/data_dir.hpp"
#include "core/store/file_io.hpp"

namespace tovira {
namespace {

const std::filesystem::path kBase = "/datos";

TEST(SafeJoin, AcceptsPlainNamesWithEitherSeparator) {
  struct Case {
    std::string rel;
    std::filesystem::path expected;
  };
  // An empty text gives the base, and empty or "." parts inside a path vanish. Dots and colons in
  // later names are ordinary characters: "..." isn't "..", and "C:" counts as a drive just at the
  // start.
  const Case cases[] = {
      {"", kBase},
      {"ajustes.json", kBase / "ajustes.json"},
      {"sesiones/a.json", kBase / "sesiones" / "a.json"},
      {"sesiones\\a.json", kBase / "sesiones" / "a.json"},
      {"sesiones/./a.json", kBase / "sesiones" / "a.json"},
      {"sesiones//a.json", kBase / "sesiones" / "a.json"},
      {"sesiones/", kBase / "sesiones"},
      {"...", kBase / "..."},
      {"a..b/c.d", kBase / "a..b" / "c.d"},
      {"x/C:", kBase / "x" / "C:"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(safe_join(kBase, c.rel), c.expected) << c.rel;
  }
}

TEST(SafeJoin, RefusesAnythingThatCouldLeaveTheBase) {
  const std::string refused[] = {
      "../ajustes.json",
      "..",
      "sesiones/../../x",
      "a/..",
      "./ajustes.json",
      ".",
      "/x.json",
      "\\x.json",
      "//server/share/x",
      "\\\\server\\share\\x",
      "C:/x.json",
      "c:x.json",
      std::string("..\0x", 4),
      std::string("sesiones/a\0.json", 16),
  };
  for (const std::string& rel : refused) {
    // Catching by hand lets the test check the message as well as the refusal.
    try {
      safe_join(kBase, rel);
      ADD_FAILURE() << "accepted " << rel;
    } catch (const CommandError& e) {
      EXPECT_STREQ(e.what(), "Ruta no permitida") << rel;
    }
  }
}

TEST(TemporarySibling, ReplacesTheExtensionWithoutEverNamingTheTarget) {
  // The last extension alone is replaced, so a.b.json gives a.b.tmp. A leading dot starts a name
  // and not an extension. A target already ending in .tmp gets a second one, because replacing it
  // would name the target itself.
  const std::pair<std::filesystem::path, std::filesystem::path> cases[] = {
      {"/d/sesiones/x.json", "/d/sesiones/x.tmp"},
      {"/d/notas", "/d/notas.tmp"},
      {"/d/a.b.json", "/d/a.b.tmp"},
      {"/d/.oculto", "/d/.oculto.tmp"},
      {"/d/x.tmp", "/d/x.tmp.tmp"},
  };
  for (const auto& [target, expected] : cases) {
    EXPECT_EQ(temporary_sibling(target), expected) << target;
  }
}

}  // namespace
}  // namespace tovira
