/*
 * Checks the import of a GGUF file through a real bridge process, with a shell script standing in
 * for ollama. import() starts a bridge with a chosen environment and sends one import_gguf call;
 * the script leaves its arguments and a copy of the Modelfile in the record folder, where the
 * tests read them back. Refusals are checked by their message and by the absence of those files.
 * The last test calls the name check directly.
 */
#include "core/ollama/import_gguf.hpp"

#include <gtest/gtest.h>

#include "support/answers.hpp"
#include "support/bridge_process.hpp"
#include "support/temp_dir.hpp"

namespace tovira::test {
namespace {

const char* kNameMessage =
    "El nombre solo puede tener letras, números, guiones, puntos y dos puntos";

// A fake `ollama` that records its arguments and the Modelfile it was given,
// and fails with the text of $FAIL_WITH when that is set.
class ImportTest : public ::testing::Test {
 protected:
  ImportTest() {
    // The fourth argument is the Modelfile path because the call has the form "create NAME -f
    // PATH"; a change in that order breaks the cp line. FAIL_WITH is used as the printf format, so
    // backslash escapes in it become bytes.
    write_script(tmp / "bin" / "ollama",
                 "printf '%s\\n' \"$@\" > \"$RECORD/args\"\n"
                 "cp \"$4\" \"$RECORD/Modelfile\"\n"
                 "if [ -n \"$FAIL_WITH\" ]; then printf \"$FAIL_WITH\" >&2; exit 1; fi\n"
                 "echo 'transferring model data'\n");
    std::filesystem::create_directories(record);
    write_file(gguf, "GGUF");
  }

  // A PATH given by the caller is kept; otherwise the fake comes first.
  json import(const json& args, std::map<std::string, std::string> env = {}) {
    // emplace leaves an existing key alone, which is how a test's own PATH wins. The system
    // folders stay on it because the script needs cp.
    env.emplace("PATH", (tmp / "bin").string() + ":/usr/bin:/bin");
    env.emplace("RECORD", record.string());
    BridgeProcess bridge({"--temp-dir", (tmp / "temporal").string()}, env);
    return bridge.call("import_gguf", args);
  }

  // Must stay the first member: the paths below start from it.
  TempDir tmp;
  std::filesystem::path record = tmp / "registro";
  std::filesystem::path gguf = tmp / "mis \"modelos\"" / "Qwen.GGUF";
  std::filesystem::path modelfile = tmp / "temporal" / "tovira-import" / "Modelfile";
};

TEST_F(ImportTest, CreatesTheModelFromATwoLineModelfile) {
  json args = {{"path", gguf.string()}, {"name", "qwen2.5-coder:7b"}, {"numCtx", 8192}};
  EXPECT_EQ(ok_value(import(args)), "qwen2.5-coder:7b");
  // The script prints one argument per line, so this pins their number and order as well as their
  // values.
  EXPECT_EQ(read_file(record / "args"),
            "create\nqwen2.5-coder:7b\n-f\n" + modelfile.string() + "\n");
  std::string expected =
      "FROM \"" + (tmp / "mis modelos" / "Qwen.GGUF").string() + "\"\nPARAMETER num_ctx 8192\n";
  EXPECT_EQ(read_file(record / "Modelfile"), expected);
  EXPECT_EQ(read_file(modelfile), expected) << "the Modelfile stays for the next import";
}

TEST_F(ImportTest, ReportsWhatOllamaSaysWhenItFails) {
  // The doubled backslashes reach the script as escapes, and its printf decodes them: \302\240 is
  // a no-break space in UTF-8 and \377 a byte that is never valid there. The single space makes
  // the script fail with nothing left after trimming, so the error is an empty text.
  const std::pair<const char*, const char*> cases[] = {
      {"\\n  Error: invalid file magic \\n\\n", "Error: invalid file magic"},
      {" ", ""},
      // A no-break space is trimmed too, and a stray byte becomes U+FFFD.
      {"\\302\\240Error: mal\\377\\n", "Error: mal\xEF\xBF\xBD"},
  };
  json args = {{"path", gguf.string()}, {"name", "roto"}, {"numCtx", 2048}};
  for (const auto& [stderr_text, expected] : cases) {
    EXPECT_EQ(err_text(import(args, {{"FAIL_WITH", stderr_text}})), expected);
  }
}

TEST_F(ImportTest, ReportsAMissingOllama) {
  json args = {{"path", gguf.string()}, {"name", "x"}, {"numCtx", 2048}};
  // This folder is never created, so the search for ollama along PATH finds nothing.
  EXPECT_EQ(err_text(import(args, {{"PATH", (tmp / "vacio").string()}})),
            "No encontré ollama: No such file or directory (os error 2)");
}

TEST_F(ImportTest, RefusesBadFilesAndNamesBeforeWritingAnything) {
  write_file(tmp / "modelo.bin", "GGUF");
  write_file(tmp / "modelo", "GGUF");
  write_file(tmp / ".gguf", "GGUF");
  std::filesystem::create_directories(tmp / "carpeta.gguf");
  // The name ".gguf" is a bare dot file without an extension, and carpeta.gguf is a folder. The
  // last pair has a bad file and a bad name; getting the file message shows that the file is
  // checked first.
  const std::pair<std::string, std::string> cases[] = {
      {(tmp / "modelo.bin").string(), "llama3"}, {(tmp / "modelo").string(), "llama3"},
      {(tmp / ".gguf").string(), "llama3"},      {(tmp / "carpeta.gguf").string(), "llama3"},
      {(tmp / "falta.gguf").string(), "llama3"}, {(tmp / "modelo.bin").string(), "mal nombre"},
  };
  for (const auto& [path, name] : cases) {
    EXPECT_EQ(err_text(import({{"path", path}, {"name", name}, {"numCtx", 8192}})),
              "Elige un archivo .gguf")
        << path;
  }
  for (const char* name : {"mi modelo", "ñandú", "", "modelo!", "a\"b", "x\n"}) {
    EXPECT_EQ(err_text(import({{"path", gguf.string()}, {"name", name}, {"numCtx", 8192}})),
              kNameMessage)
        << name;
  }
  // The context size must fit an unsigned 32-bit integer: 4294967296 is 2^32, one past the
  // largest. A numeric string and a fraction are refused, not converted.
  for (const json& num_ctx : {json(-1), json(4294967296), json("8192"), json(1.5)}) {
    std::string error =
        err_text(import({{"path", gguf.string()}, {"name", "x"}, {"numCtx", num_ctx}}));
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // rest of the message free.
    EXPECT_EQ(error.rfind("invalid args `numCtx` for command `import_gguf`", 0), 0u) << error;
  }
  // Checked after all the refused calls: none of them got as far as making the import folder.
  EXPECT_FALSE(std::filesystem::exists(modelfile.parent_path()));
  EXPECT_FALSE(std::filesystem::exists(record / "args")) << "ollama must not run";
}

// A hyphen is allowed inside a name but not before a word, as "--help" or "-f" would look like an
// option on the ollama command line. "_-.:/" passes, so a name needs no letter or digit.
TEST(ModelName, AcceptsAsciiLettersDigitsAndTheFiveSigns) {
  for (const char* name : {"llama3", "qwen2.5-coder:7b", "usuario/modelo_1", "A", "_-.:/"}) {
    EXPECT_TRUE(is_valid_model_name(name)) << name;
  }
  for (const char* name :
       {"", " ", "a b", "ñ", "é", "a+b", "a\\b", "a@b", "a\tb", "--help", "-f"}) {
    EXPECT_FALSE(is_valid_model_name(name)) << name;
  }
}

}  // namespace
}  // namespace tovira::test
