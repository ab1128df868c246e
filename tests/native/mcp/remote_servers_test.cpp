// Remote servers over HTTP: a scripted loopback server for what the
// transport must do and what a hostile server may do, and the reference
// server from npm serving over HTTP.
#include <gtest/gtest.h>

#include "core/host/command_error.hpp"
#include "core/host/registry.hpp"
#include "core/mcp/connection.hpp"
#include "core/mcp/server_config.hpp"
#include "mcp_fixture.hpp"
#include "platform/child_process.hpp"
#include "remote_server.hpp"
#include "support/loopback_servers.hpp"

namespace tovira::test {
namespace {

mcp::ServerConfig remote(const std::string& url, int timeout_s = 10) {
  mcp::ServerConfig config;
  config.name = "remoto";
  config.url = url;
  config.timeout = std::chrono::seconds(timeout_s);
  return config;
}

mcp::RequestOptions within(std::chrono::milliseconds timeout) {
  mcp::RequestOptions options;
  options.timeout = timeout;
  return options;
}

json call_eco(mcp::Connection& connection) {
  return connection.call("eco", {{"a", 1}}, within(std::chrono::seconds(10))).value();
}

class RemoteAnswers : public ::testing::TestWithParam<bool> {};

// Whichever way the server answers, every request after the handshake
// carries the session and the agreed version, notifications are taken
// with 202, and stopping ends the session with DELETE.
TEST_P(RemoteAnswers, SessionAndVersionTravelWithEveryRequestAndStopDeletesIt) {
  RemoteMcpServer server;
  server.events = GetParam();
  {
    mcp::Connection connection(remote(server.url()), nullptr);
    connection.ensure_started();
    EXPECT_EQ(connection.status()["state"], "connected");
    EXPECT_EQ(connection.status()["tools"], 9);
    EXPECT_EQ(call_eco(connection)["content"][0]["text"], R"({"a":1})");
    EXPECT_LT(connection.ping(), std::chrono::seconds(5));
    connection.stop();
  }
  std::vector<RemoteMcpServer::Seen> seen = server.seen();
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(seen[0].rpc, "initialize");
  EXPECT_FALSE(seen[0].has("Mcp-Session-Id"));
  EXPECT_FALSE(seen[0].has("MCP-Protocol-Version"));
  for (const auto& request : seen) {
    if (request.method == "POST") {
      EXPECT_EQ(request.header("Accept"), "application/json, text/event-stream");
      EXPECT_EQ(request.header("Content-Type"), "application/json");
    }
    if (request.rpc == "initialize") continue;
    EXPECT_EQ(request.header("Mcp-Session-Id"), "sesion-0") << request.method << request.rpc;
    EXPECT_EQ(request.header("MCP-Protocol-Version"), "2025-11-25")
        << request.method << request.rpc;
  }
  EXPECT_EQ(seen.back().method, "DELETE");
  EXPECT_EQ(seen[1].rpc, "notifications/initialized");
}

INSTANTIATE_TEST_SUITE_P(JsonOrEvents, RemoteAnswers, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "events" : "json"; });

// A server that forgot the session (404) gets a new one, and the call
// that met the 404 is made again in it.
TEST(RemoteServer, ExpiredSessionStartsAgainAndTheCallSucceeds) {
  RemoteMcpServer server;
  mcp::Connection connection(remote(server.url()), nullptr);
  connection.ensure_started();
  server.expire();
  EXPECT_EQ(call_eco(connection)["isError"], false);
  int initializes = 0;
  for (const auto& request : server.seen()) initializes += request.rpc == "initialize" ? 1 : 0;
  EXPECT_EQ(initializes, 2);
  EXPECT_EQ(server.seen().back().header("Mcp-Session-Id"), "sesion-1");
}

// The GET stream delivers what the server sends on its own, and once it
// ends it is taken up again after the delay the server asked for, from
// the last event it named.
TEST(RemoteServer, GetStreamResumesFromItsLastEventAfterTheRetryDelay) {
  RemoteMcpServer server;
  server.get_stream = true;
  server.get_retry_ms = 400;
  mcp::Connection connection(remote(server.url()), nullptr);
  connection.ensure_started();
  auto gets = [&] {
    std::vector<RemoteMcpServer::Seen> found;
    for (const auto& request : server.seen())
      if (request.method == "GET") found.push_back(request);
    return found;
  };
  ASSERT_TRUE(eventually([&] { return gets().size() >= 2; }));
  std::vector<RemoteMcpServer::Seen> streams = gets();
  EXPECT_FALSE(streams[0].has("Last-Event-ID"));
  EXPECT_EQ(streams[0].header("Accept"), "text/event-stream");
  EXPECT_EQ(streams[0].header("Mcp-Session-Id"), "sesion-0");
  EXPECT_EQ(streams[1].header("Last-Event-ID"), "g2");
  EXPECT_GE(streams[1].at - server.get_closed_at(), std::chrono::milliseconds(350));
  // The ping it carried was answered; the list_changed made the client ask
  // for the tools again.
  int lists = 0, pongs = 0;
  for (const auto& request : server.seen()) {
    lists += request.rpc == "tools/list" ? 1 : 0;
    pongs += request.body == R"({"id":"srv-1","jsonrpc":"2.0","result":{}})" ? 1 : 0;
  }
  EXPECT_EQ(lists, 2);
  EXPECT_EQ(pongs, 1);
  connection.stop();
  EXPECT_EQ(server.seen().back().method, "DELETE");
}

// A call's stream that breaks off after naming an event is resumed from
// it with GET, and the answer arrives there.
TEST(RemoteServer, CallStreamCutOffIsResumedFromItsLastEvent) {
  RemoteMcpServer server;
  mcp::Connection connection(remote(server.url()), nullptr);
  connection.ensure_started();
  json result = connection.call("cortado", {{"b", 2}}, within(std::chrono::seconds(10))).value();
  EXPECT_EQ(result["content"][0]["text"], R"({"b":2})");
  std::vector<RemoteMcpServer::Seen> seen = server.seen();
  EXPECT_EQ(seen.back().method, "GET");
  EXPECT_EQ(seen.back().header("Last-Event-ID"), "c1");
  EXPECT_EQ(seen.back().header("Mcp-Session-Id"), "sesion-0");
}

struct Hostile {
  const char* tool;
  const char* error;  // a part of the Spanish failure
  bool ends;          // the connection ends (and is started again on use)
};

class HostileRemote : public ::testing::TestWithParam<Hostile> {};

// Each breaks the call in its own way, says so, and leaves the client able
// to carry on with the same server; an address with a token in its query
// connects, and no text repeats it.
TEST_P(HostileRemote, FailsTheCallWithItsReasonAndTheNextCallWorks) {
  RemoteMcpServer server;
  mcp::Connection connection(remote(server.url() + "?api_key=SECRETO"), nullptr);
  connection.ensure_started();
  try {
    connection.call(GetParam().tool, json::object(), within(std::chrono::seconds(1)));
    ADD_FAILURE() << "the call succeeded";
  } catch (const CommandError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().error), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("«remoto»"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("SECRETO"), std::string::npos) << e.what();
  }
  EXPECT_EQ(connection.status().dump().find("SECRETO"), std::string::npos);
  EXPECT_EQ(connection.status()["state"], GetParam().ends ? "error" : "connected");
  if (GetParam().ends) connection.ensure_started();
  EXPECT_EQ(call_eco(connection)["isError"], false);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileRemote,
                         ::testing::Values(Hostile{"html", "«text/html» en lugar de JSON", false},
                                           Hostile{"tipo", "«text/plain» en lugar de JSON", false},
                                           Hostile{"estado500", "estado HTTP 500", false},
                                           Hostile{"sin_fin", "no respondió en 1 s", false},
                                           Hostile{"enorme", "más de 16 MB", true},
                                           Hostile{"profundo", "no es JSON-RPC", true}),
                         [](const auto& info) { return std::string(info.param.tool); });

// Servers that cannot be spoken to: each start fails with a Spanish text
// and the failure's kind, and the status says so, never with the token an
// address's query holds.
TEST(RemoteServer, UnreachableServersFailWithTheirReasonAndKind) {
  SilentServer silent;
  SelfSignedTlsServer tls;
  struct Case {
    std::string url;
    const char* text;
    const char* kind;
  };
  for (const Case& c :
       {Case{"http://127.0.0.1:" + std::to_string(closed_port()) + "/mcp?api_key=SECRETO",
             "No pude hablar con el servidor «remoto»: nadie responde en esa dirección",
             kKindRefused},
        Case{tls.url() + "mcp?token=SECRETO",
             "No pude hablar con el servidor «remoto»: falló la conexión segura", kKindTls},
        Case{"http://127.0.0.1:" + std::to_string(silent.port()) + "/mcp?k=SECRETO",
             "El servidor «remoto» no respondió en 1 s", ""}}) {
    mcp::Connection connection(remote(c.url, 1), nullptr);
    try {
      connection.ensure_started();
      ADD_FAILURE() << c.url << " started";
    } catch (const CommandError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.text, 0), 0u) << e.what();
      EXPECT_EQ(e.kind().id, c.kind) << e.what();
      EXPECT_EQ(std::string(e.what()).find("SECRETO"), std::string::npos) << e.what();
    }
    EXPECT_EQ(connection.status()["state"], "error");
    EXPECT_EQ(connection.status().dump().find("SECRETO"), std::string::npos);
  }
}

// Requests (and the headers with them) go only over https, unless the
// address is this computer written as such; a user or password in the
// address is refused (headers are where they belong), a query is kept.
TEST(RemoteServer, PlainHttpOnlyToThisComputerAndNoUserInAddress) {
  const char* https_only = "https://";
  const char* no_user = "encabezado (Authorization)";
  struct Case {
    const char* url;
    const char* refusal;  // a part of the Spanish refusal; null when accepted
  };
  for (Case c : {Case{"https://herramientas.example.com/mcp", nullptr},
                 Case{"HTTPS://herramientas.example.com/mcp", nullptr},
                 Case{"http://localhost:8080/mcp", nullptr},
                 Case{"http://127.0.0.1:9/mcp", nullptr}, Case{"http://[::1]:9/mcp", nullptr},
                 Case{"https://example.com/mcp?api_key=SECRETO&x=1", nullptr},
                 Case{"https://example.com/mcp?next=a@b", nullptr},
                 Case{"http://herramientas.example.com/mcp", https_only},
                 Case{"http://127.0.0.1.example.com/mcp", https_only},
                 Case{"ftp://example.com/mcp", https_only}, Case{"https://", https_only},
                 Case{"https://user:SECRETO@example.com/mcp", no_user},
                 Case{"https://SECRETO@example.com/mcp", no_user},
                 Case{"http://localhost@example.com/mcp", no_user},
                 Case{"http://user:SECRETO@127.0.0.1:9/mcp", no_user}}) {
    Args args("mcp_start", json{{"name", "x"}, {"url", c.url}});
    try {
      mcp::ServerConfig config = mcp::read_server_config(args);
      EXPECT_EQ(c.refusal, nullptr) << c.url;
      EXPECT_EQ(config.url, c.url);
    } catch (const CommandError& e) {
      ASSERT_NE(c.refusal, nullptr) << c.url;
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("SECRETO"), std::string::npos) << e.what();
    }
  }
}

// The reference server from npm over its HTTP transport: tools listed,
// a call answered, progress of a long one arriving on its event stream.
TEST(RemoteServer, ReferenceServerOverHttp) {
  int port = closed_port();
  platform::Child node = platform::Child::start(
      {"node",
       {std::string(TOVIRA_SOURCE_DIR) +
            "/node_modules/@modelcontextprotocol/server-everything/dist/index.js",
        "streamableHttp"},
       {"PORT=" + std::to_string(port)}});
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
  mcp::Connection connection(remote(url, 20), nullptr);
  ASSERT_TRUE(eventually(
      [&] {
        try {
          connection.ensure_started();
          return true;
        } catch (const CommandError&) {
          return false;
        }
      },
      std::chrono::seconds(15)));
  EXPECT_GT(connection.tools().size(), 5u);
  json echo =
      connection.call("echo", {{"message", "hola"}}, within(std::chrono::seconds(10))).value();
  EXPECT_NE(echo["content"][0]["text"].get<std::string>().find("hola"), std::string::npos);
  std::vector<json> progress;
  mcp::RequestOptions options = within(std::chrono::seconds(10));
  options.on_progress = [&](const json& params) { progress.push_back(params); };
  json done =
      connection.call("trigger-long-running-operation", {{"duration", 1}, {"steps", 3}}, options)
          .value();
  EXPECT_EQ(done["isError"], false);
  EXPECT_EQ(progress.size(), 3u);
  connection.stop();
  node.stop(std::chrono::milliseconds(500));
}

}  // namespace
}  // namespace tovira::test
