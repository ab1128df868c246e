// A remote server's headers as the page sets them: kept in the system
// keyring (a private Secret Service), sent with every request, and never
// shown anywhere else.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "remote_server.hpp"
#include "support/answers.hpp"
#include "support/bridge_process.hpp"
#include "support/secret_service.hpp"
#include "support/temp_dir.hpp"

namespace tovira::test {
namespace {

const std::string kToken = "tok-secreto-81f2";

class RemoteHeaders : public ::testing::Test {
 protected:
  std::unique_ptr<BridgeProcess> start_tool() {
    return std::make_unique<BridgeProcess>(
        std::vector<std::string>{"--keystore", "system", "--config-dir",
                                 (folders / "config").string(), "--default-data-dir",
                                 (folders / "data").string(), "--temp-dir",
                                 (folders / "tmp").string()},
        shared_secret_service().environment());
  }

  json call(BridgeProcess& tool, const std::string& cmd, const json& args) {
    output.push_back(tool.call(cmd, args));
    return output.back();
  }

  bool anywhere_in_files(const std::string& text) const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folders.path())) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path());
      std::string bytes((std::istreambuf_iterator<char>(in)), {});
      if (bytes.find(text) != std::string::npos) return true;
    }
    return false;
  }

  TempDir folders;
  std::vector<json> output;
};

TEST_F(RemoteHeaders, KeptInTheKeyringSentWithEveryRequestAndNeverShown) {
  RemoteMcpServer server;
  auto tool = start_tool();
  json headers{{"Authorization", "Bearer " + kToken}, {"X-Equipo", "azul"}};
  EXPECT_EQ(ok_value(call(*tool, "mcp_headers_set", {{"name", "remoto"}, {"headers", headers}})),
            nullptr);
  EXPECT_EQ(ok_value(call(*tool, "mcp_headers_names", {{"name", "remoto"}})),
            json({"Authorization", "X-Equipo"}));
  std::vector<KeyringItem> items = keyring_items("mcp:remoto");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_NE(items[0].secret.find("Bearer " + kToken), std::string::npos);

  EXPECT_EQ(
      ok_value(call(*tool, "mcp_start", {{"name", "remoto"}, {"url", server.url()}}))["state"],
      "connected");
  EXPECT_EQ(ok_value(call(*tool, "mcp_call",
                          {{"id", "c1"}, {"server", "remoto"}, {"tool", "eco"}}))["isError"],
            false);
  std::string refused = err_text(
      call(*tool, "mcp_call", {{"id", "c2"}, {"server", "remoto"}, {"tool", "prohibido"}}));
  EXPECT_NE(refused.find("no aceptó la autorización (HTTP 401)"), std::string::npos) << refused;
  call(*tool, "mcp_status", json::object());
  call(*tool, "mcp_stop", {{"name", "remoto"}});

  std::vector<RemoteMcpServer::Seen> seen = server.seen();
  ASSERT_GE(seen.size(), 5u);
  for (const auto& request : seen) {
    EXPECT_EQ(request.header("Authorization"), "Bearer " + kToken) << request.method << request.rpc;
    EXPECT_EQ(request.header("X-Equipo"), "azul");
  }
  EXPECT_EQ(seen.back().method, "DELETE");
  output.insert(output.end(), tool->events().begin(), tool->events().end());
  for (const json& line : output) EXPECT_EQ(line.dump().find(kToken), std::string::npos) << line;
  EXPECT_FALSE(anywhere_in_files(kToken));

  // Removing them leaves nothing behind.
  EXPECT_EQ(
      ok_value(call(*tool, "mcp_headers_set", {{"name", "remoto"}, {"headers", json::object()}})),
      nullptr);
  EXPECT_EQ(ok_value(call(*tool, "mcp_headers_names", {{"name", "remoto"}})), json::array());
  EXPECT_TRUE(keyring_items("mcp:remoto").empty());
}

// Headers that could not be sent as given are refused before the keyring
// is touched, with a text that names the header but never its value.
TEST_F(RemoteHeaders, HeadersThatCannotBeSentAreRefused) {
  auto tool = start_tool();
  struct Case {
    json headers;
    const char* error;
  };
  for (const Case& c :
       {Case{{{"X-A", "a\r\nX-Inyectada: " + kToken}}, "saltos de línea"},
        Case{{{"X-A", "valor\n" + kToken}}, "saltos de línea"},
        Case{{{"Mal nombre", kToken}}, "no es válido"}, Case{{{"X:A", kToken}}, "no es válido"},
        Case{{{"Mcp-Session-Id", kToken}}, "la pone Tovira"},
        Case{{{"accept", kToken}}, "la pone Tovira"}, Case{{{"X-A", ""}}, "está vacío"},
        Case{{{"X-A", 5}}, "está vacío"}, Case{json("Bearer " + kToken), "un objeto de textos"}}) {
    std::string error =
        err_text(call(*tool, "mcp_headers_set", {{"name", "malas"}, {"headers", c.headers}}));
    EXPECT_NE(error.find(c.error), std::string::npos) << c.headers << " → " << error;
    EXPECT_EQ(error.find(kToken), std::string::npos) << error;
  }
  EXPECT_TRUE(keyring_items("mcp:malas").empty());
}

}  // namespace
}  // namespace tovira::test
