// The client against the reference servers published on npm, over stdio.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "core/host/command_error.hpp"
#include "core/mcp/connection.hpp"
#include "mcp_fixture.hpp"

namespace tovira::test {
namespace {

using mcp::Connection;

// Joins the text parts of a result and skips the others, such as images. The result must have a
// "content" member, since reading a missing key of a const json is not allowed. The text comes
// back as json, which is why callers ask for the std::string.
json text_of(const json& result) {
  std::string text;
  for (const json& part : result["content"]) {
    if (part["type"] == "text") text += part["text"].get<std::string>();
  }
  return text;
}

bool has_tool(const json& tools, const std::string& name) {
  for (const json& tool : tools) {
    if (tool["name"] == name) return true;
  }
  return false;
}

// One server process serves the whole suite, so that it starts only once. The tests share its
// state: each has to leave it connected, and none may stop it.
class EverythingServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new Connection(reference_server("todo", "server-everything", {"stdio"}), nullptr);
    server->ensure_started();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  // Calls a tool on the shared server with a 20 s limit. An empty optional means a cancelled call,
  // and no cancel flag is given here, so value() is expected to hold a result. A CommandError goes
  // through to the test.
  static json call(const std::string& tool, const json& arguments) {
    mcp::RequestOptions options;
    options.timeout = std::chrono::seconds(20);
    return server->call(tool, arguments, options).value();
  }
  static Connection* server;
};
Connection* EverythingServer::server = nullptr;

TEST_F(EverythingServer, HandshakeAgreesOnTheCurrentVersionAndListsTools) {
  json status = server->status();
  EXPECT_EQ(status["state"], "connected");
  EXPECT_EQ(status["protocolVersion"], "2025-11-25");
  EXPECT_EQ(status["server"]["name"], "mcp-servers/everything");
  json tools = server->tools();
  // In the status "tools" is a count, while tools() gives the list itself.
  EXPECT_EQ(status["tools"], tools.size());
  for (const char* name : {"echo", "get-sum", "trigger-long-running-operation", "get-tiny-image"}) {
    EXPECT_TRUE(has_tool(tools, name)) << name;
  }
}

TEST_F(EverythingServer, EchoAndSumAnswerWithText) {
  // Quotes and letters outside ASCII check that UTF-8 survives the way there and back. The text is
  // searched for, not compared, so the server may put words around it.
  json echo = call("echo", {{"message", "hola «mundo» ñ"}});
  EXPECT_EQ(echo["isError"], false);
  EXPECT_NE(text_of(echo).get<std::string>().find("hola «mundo» ñ"), std::string::npos);
  json sum = call("get-sum", {{"a", 2}, {"b", 40}});
  EXPECT_NE(text_of(sum).get<std::string>().find("42"), std::string::npos) << sum.dump();
}

TEST_F(EverythingServer, ImageContentKeepsItsDataAndType) {
  json result = call("get-tiny-image", json::object());
  // Other parts may come along with the image and are skipped. The flag makes the test fail when
  // no image came at all, which the loop alone would let pass.
  bool image = false;
  for (const json& part : result["content"]) {
    if (part["type"] != "image") continue;
    image = true;
    EXPECT_EQ(part["mimeType"], "image/png");
    EXPECT_GT(part["data"].get<std::string>().size(), 100u);
  }
  EXPECT_TRUE(image) << result.dump().substr(0, 300);
}

TEST_F(EverythingServer, StructuredContentIsKept) {
  json result = call("get-structured-content", {{"location", "Chicago"}});
  ASSERT_TRUE(result.contains("structuredContent")) << result.dump();
  EXPECT_TRUE(result["structuredContent"].is_object());
}

TEST_F(EverythingServer, BadArgumentsComeBackAsAnErrorResultOrError) {
  // The server may report a wrong call as a result marked isError or as a
  // JSON-RPC error; either way the person reads the server's words.
  try {
    json result = call("get-sum", {{"a", "dos"}});
    EXPECT_EQ(result["isError"], true) << result.dump();
    EXPECT_FALSE(text_of(result).get<std::string>().empty());
  } catch (const CommandError& e) {
    EXPECT_NE(std::string(e.what()).find("El servidor «todo» respondió con un error"),
              std::string::npos);
  }
}

TEST_F(EverythingServer, LongOperationReportsProgressInOrder) {
  // The callback may run on another thread than the test, so the list is guarded both where it
  // grows and where it is read.
  std::mutex mutex;
  std::vector<json> progress;
  mcp::RequestOptions options;
  options.timeout = std::chrono::seconds(20);
  options.on_progress = [&](const json& p) {
    std::lock_guard lock(mutex);
    progress.push_back(p);
  };
  json result =
      server->call("trigger-long-running-operation", {{"duration", 1}, {"steps", 4}}, options)
          .value();
  EXPECT_EQ(result["isError"], false);
  std::lock_guard lock(mutex);
  // Four steps are asked for, but three reports are enough. What matters is that each one is
  // greater than the one before, and that the last still names the total of 4.
  ASSERT_GE(progress.size(), 3u);
  for (size_t i = 1; i < progress.size(); ++i) {
    EXPECT_GT(progress[i]["progress"].get<double>(), progress[i - 1]["progress"].get<double>());
  }
  EXPECT_EQ(progress.back()["total"], 4);
}

TEST_F(EverythingServer, CancelStopsAWaitAndTheServerGoesOn) {
  mcp::RequestOptions options;
  options.timeout = std::chrono::seconds(20);
  // Shared with the call, which has to notice the change while it waits. The first progress report
  // sets it, so the cancel comes when the operation is surely under way.
  options.cancel = std::make_shared<std::atomic<bool>>(false);
  options.on_progress = [&](const json&) { *options.cancel = true; };
  auto begun = std::chrono::steady_clock::now();
  std::optional<json> result =
      server->call("trigger-long-running-operation", {{"duration", 30}, {"steps", 30}}, options);
  // Cancelling gives an empty optional, not an exception. The 5 s limit below is far under the
  // operation's 30 s, so the call cannot simply have run to its end.
  EXPECT_FALSE(result.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
  EXPECT_EQ(server->status()["state"], "connected");
  // The connection has to stay usable: an echo after the cancel must get its own answer and not
  // something left over from the cancelled call.
  EXPECT_NE(text_of(call("echo", {{"message", "sigo"}})).get<std::string>().find("sigo"),
            std::string::npos);
}

TEST(FilesystemServer, WorksInsideItsFolderAndRefusesOutside) {
  TempDir folder;
  // Resolves symbolic links, so that the folder given to the server and the paths sent later are
  // spelt the same even where the temporary folder is reached through a link.
  std::string root = std::filesystem::canonical(folder.path()).string();
  Connection server(reference_server("archivos", "server-filesystem", {root}), nullptr);
  server.ensure_started();
  mcp::RequestOptions options;
  options.timeout = std::chrono::seconds(20);
  json wrote =
      server.call("write_file", {{"path", root + "/nota.txt"}, {"content", "línea uno\n"}}, options)
          .value();
  EXPECT_EQ(wrote["isError"], false) << wrote.dump();
  // Read straight from the disk, so the check does not rest on what the server says it wrote.
  EXPECT_EQ(read_file(folder / "nota.txt"), "línea uno\n");
  json read = server.call("read_text_file", {{"path", root + "/nota.txt"}}, options).value();
  EXPECT_NE(text_of(read).get<std::string>().find("línea uno"), std::string::npos);
  // The refusal comes back as a result marked isError and not as a CommandError, so value() works
  // here as well.
  json outside = server.call("read_text_file", {{"path", "/etc/hostname"}}, options).value();
  EXPECT_EQ(outside["isError"], true) << outside.dump();
}

TEST(MemoryServer, KeepsEntitiesInTheFileItsEnvironmentNames) {
  TempDir folder;
  mcp::ServerConfig config = reference_server("memoria", "server-memory");
  // Set before the Connection gets the config, because a process receives its environment when it
  // starts.
  config.env["MEMORY_FILE_PATH"] = (folder / "memoria.jsonl").string();
  Connection server(config, nullptr);
  server.ensure_started();
  mcp::RequestOptions options;
  options.timeout = std::chrono::seconds(20);
  json entity{{"name", "Tovira"}, {"entityType", "programa"}, {"observations", {"habla MCP"}}};
  // The braces around the entity make an array of one, as the tool takes a list.
  server.call("create_entities", {{"entities", {entity}}}, options).value();
  json graph = server.call("read_graph", json::object(), options).value();
  EXPECT_NE(text_of(graph).get<std::string>().find("habla MCP"), std::string::npos);
  // The first check asks the server and this one looks in the file, which shows that the variable
  // reached the process and that the entity was saved where it says.
  EXPECT_NE(read_file(folder / "memoria.jsonl").find("Tovira"), std::string::npos);
}

}  // namespace
}  // namespace tovira::test
