#include "support/native_error_texts.hpp"
#include "native/files/files_fixture.hpp"
#include "support/bridge_process.hpp"

namespace tovira::test {
namespace {

// The file commands' failures the page tells apart, as a real bridge
// answers them, against the table the page's tests share.
TEST_F(FilesTest, FailureTextsThePageTellsApartMatchTheSharedTable) {
  BridgeProcess bridge{
      {"--config-dir", (tmp / "config").string(), "--default-data-dir", (tmp / "datos").string()}};
  write_file(work / ".env", "SECRETO=1\n");
  const std::string gone = (tmp / "no-esta").string();
  const std::pair<const char*, json> cases[] = {
      {"noFile", {{"root", root()}, {"rel", "falta.txt"}}},
      {"protected", {{"root", root()}, {"rel", ".env"}}},
      {"outsideFolder", {{"root", root()}, {"rel", "../fuera/x.txt"}}},
      {"folderGone", {{"root", gone}, {"rel", "x.txt"}}},
  };
  for (const auto& [name, args] : cases) {
    json answer = bridge.call("fs_read", args);
    EXPECT_EQ(answer.value("err", ""), native_error_text(name)) << name;
  }
}

}  // namespace
}  // namespace tovira::test
