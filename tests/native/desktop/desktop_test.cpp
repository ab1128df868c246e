/*
 * Runs the bridge tool and checks the commands that open addresses, files and folders or ask the
 * user through a dialog. An opening is judged by the "opened" event the tool sends, which opened()
 * rebuilds for comparison; a refused or failed command must send none. Dialogs take their answers
 * from a JSON list given at start, used up in order. The fixture passes folder paths inside a
 * TempDir without creating them, so each test decides what exists before a command runs.
 */
#include <gtest/gtest.h>

#include "support/answers.hpp"
#include "support/bridge_process.hpp"
#include "support/temp_dir.hpp"

namespace tovira::test {
namespace {

json opened(const char* what, const std::string& target) {
  return json{{"event", "opened"}, {"payload", {{"what", what}, {"target", target}}}};
}

class DesktopTest : public ::testing::Test {
 protected:
  // Builds paths without creating the folders, which lets a test leave one missing on purpose.
  std::vector<std::string> options() const {
    return {"--config-dir", (tmp / "config").string(),  "--default-data-dir", data_dir.string(),
            "--temp-dir",   (tmp / "temporal").string()};
  }

  TempDir tmp;
  // Two levels that don't exist yet, so creating the directory must create its parent too.
  // Declared after `tmp`, because its initial value is built from it.
  std::filesystem::path data_dir = tmp / "datos" / "nuevos";
};

TEST_F(DesktopTest, OpenUrlAcceptsOnlyLowerCaseHttpsAddresses) {
  BridgeProcess bridge(options());
  for (const char* url : {"http://ejemplo.com", "HTTPS://ejemplo.com", "Https://x", "https:/x",
                          " https://x", "file:///etc/passwd", "javascript:alert(1)", ""}) {
    EXPECT_EQ(err_text(bridge.call("open_url", {{"url", url}})), "Solo enlaces https") << url;
  }
  EXPECT_TRUE(bridge.events().empty()) << "nothing may be opened for a refused address";

  // The space in the query must reach the event unchanged.
  for (const char* url : {"https://", "https://ollama.com/library?q=a b"}) {
    EXPECT_EQ(ok_value(bridge.call("open_url", {{"url", url}})), nullptr);
    EXPECT_EQ(bridge.events().back(), opened("url", url));
  }
}

TEST_F(DesktopTest, OpenHtmlOverwritesTheOnePreviewFileAndOpensIt) {
  // open_html doesn't create this folder itself, as the next test shows.
  std::filesystem::create_directories(tmp / "temporal");
  BridgeProcess bridge(options());
  std::filesystem::path preview = tmp / "temporal" / "tovira-vista.html";
  // Longer than the second content, so a file that wasn't cut to its new length would keep a tail
  // of the old text.
  ok_value(bridge.call("open_html", {{"content", "<p>primera versión, más larga</p>"}}));
  ok_value(bridge.call("open_html", {{"content", "<p>segunda</p>"}}));
  EXPECT_EQ(read_file(preview), "<p>segunda</p>");
  EXPECT_EQ(bridge.events(), (std::vector<json>{opened("path", preview.string()),
                                                opened("path", preview.string())}));
}

TEST_F(DesktopTest, OpenHtmlReportsAPreviewThatCannotBeWritten) {
  BridgeProcess bridge(options());  // the temporary folder does not exist
  EXPECT_EQ(err_text(bridge.call("open_html", {{"content", "<p>x</p>"}})),
            "No such file or directory (os error 2)");
  // The write fails before anything is opened, so no event follows.
  EXPECT_TRUE(bridge.events().empty());
}

TEST_F(DesktopTest, OpenFolderCreatesTheDataDirectoryBeforeShowingIt) {
  BridgeProcess bridge(options());
  EXPECT_EQ(ok_value(bridge.call("open_folder")), nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(data_dir));
  EXPECT_EQ(bridge.events(), (std::vector<json>{opened("path", data_dir.string())}));

  // "archivo" is a plain file and the new setting puts the data directory beneath it, which can't
  // be created. The tool is already running, so the changed error also shows that config.json is
  // read again for this command.
  write_file(tmp / "archivo", "x");
  write_file(tmp / "config" / "config.json",
             json{{"data_dir", (tmp / "archivo" / "datos").string()}}.dump());
  EXPECT_EQ(err_text(bridge.call("open_folder")), "Not a directory (os error 20)");
  // Still the one event from the first call.
  EXPECT_EQ(bridge.events().size(), 1u);
}

TEST_F(DesktopTest, DialogsAnswerThePathOrNullAndSaveWritesPlainUtf8) {
  std::filesystem::path saved = tmp / "conversación.md";
  // Longer than the text saved later, so leftovers would show.
  write_file(saved, "contenido anterior que debe desaparecer por completo");
  // One entry per dialog, in the order of the calls below: two for pick_file, one for pick_folder,
  // three for save_text. A null stands for a cancelled dialog.
  write_file(tmp / "respuestas.json", json::array({
                                                      (tmp / "modelo.gguf").string(),
                                                      nullptr,
                                                      (tmp / "carpeta").string(),
                                                      saved.string(),
                                                      nullptr,
                                                      (tmp / "falta" / "x.txt").string(),
                                                  })
                                          .dump());
  std::vector<std::string> opts = options();
  opts.insert(opts.end(), {"--dialog-answers", (tmp / "respuestas.json").string()});
  BridgeProcess bridge(opts);

  json gguf = {{"title", "Elige un modelo .gguf"}, {"ext", {"gguf"}}};
  EXPECT_EQ(ok_value(bridge.call("pick_file", gguf)), (tmp / "modelo.gguf").string());
  EXPECT_EQ(ok_value(bridge.call("pick_file", {{"title", "t"}, {"ext", json::array()}})), nullptr);
  EXPECT_EQ(ok_value(bridge.call("pick_folder", {{"title", "Carpeta de trabajo"}})),
            (tmp / "carpeta").string());

  json save = {{"name", "conversación.md"}, {"content", "Año: ñandú €"}};
  EXPECT_EQ(ok_value(bridge.call("save_text", save)), saved.string());
  // Spelled as bytes to show plain UTF-8 with no mark in front. The literal is split after \xb1
  // because the "a" of "and" would otherwise count as a hex digit.
  EXPECT_EQ(read_file(saved),
            "A\xc3\xb1o: \xc3\xb1"
            "and\xc3\xba \xe2\x82\xac");
  EXPECT_EQ(ok_value(bridge.call("save_text", save)), nullptr);
  // The chosen path lies in "falta", which doesn't exist; saving doesn't create it and reports the
  // system's error.
  EXPECT_EQ(err_text(bridge.call("save_text", save)), "No such file or directory (os error 2)");
  EXPECT_EQ(read_file(saved), "Año: ñandú €") << "a cancelled save writes nothing";
}

}  // namespace
}  // namespace tovira::test
