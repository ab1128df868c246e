// Servers that misbehave, each a small Python script: every one ends in a
// clear status or error, nothing hangs, and no process of its group is left.
#include <gtest/gtest.h>

#include "core/host/command_error.hpp"
#include "core/mcp/connection.hpp"
#include "core/mcp/output_tail.hpp"
#include "core/mcp/tool_shapes.hpp"
#include "mcp_fixture.hpp"

namespace tovira::test {
namespace {

// Shared by every script: notes its pid and group, answers the handshake
// and the tool list unless a case says otherwise.
const char* kPrelude = R"PY(
import json, os, subprocess, sys
open(os.environ["PIDFILE"], "w").write(f"{os.getpid()} {os.getpgrp()}")
def send(obj):
    sys.stdout.write(json.dumps(obj) + "\n"); sys.stdout.flush()
def answer(msg, result):
    send({"jsonrpc": "2.0", "id": msg["id"], "result": result})
INIT = {"protocolVersion": "2025-11-25", "capabilities": {"tools": {}},
        "serverInfo": {"name": "hostil", "version": "1"}}
TOOLS = {"tools": [{"name": "t", "description": "d", "inputSchema": {"type": "object"}}]}
def on_init(msg): answer(msg, INIT)
def on_call(msg): answer(msg, {"content": [{"type": "text", "text": "ok"}]})
def serve():
    for line in sys.stdin:
        msg = json.loads(line)
        method = msg.get("method")
        if method == "initialize": on_init(msg)
        elif method == "tools/list": answer(msg, TOOLS)
        elif method == "tools/call": on_call(msg)
)PY";

// One row of the table. The script runs after the prelude, and serve() looks up on_init and
// on_call each time it handles a message, so a row changes the behaviour by defining them again
// before it calls serve(). A row without serve() never answers anything.
struct HostileCase {
  const char* name;
  const char* script;  // after the prelude
  bool calls;          // the failure shows on a tool call, not at start
  // Looked for anywhere in the error, so a row may give just the middle of a sentence, as
  // deep_json does.
  const char* expected;
  int seconds = 1;  // the server's timeout
};

// Rows that fail by timeout keep the 1 s default, which their expected text names. line_of_50_mb
// sends 50 << 20 = 52428800 letters and gets 30 s, so that the size limit ends it and not the
// clock. wrong_ids answers with the id plus 1000 and with the id as a string; neither matches the
// request, so the wait runs out. exits_mid_call leaves a sleeping child behind, which has to go
// with the group.
const HostileCase kCases[] = {
    {"exits_at_once", "sys.stderr.write('falta la clave API\\n'); sys.exit(3)", false,
     "El servidor «hostil» se cerró: código de salida 3"},
    {"exits_mid_call",
     "def on_call(msg):\n"
     "    subprocess.Popen(['sleep', '300'])\n"
     "    os._exit(1)\n"
     "serve()",
     true, "El servidor «hostil» se cerró: código de salida 1"},
    {"garbage_lines", "print('Servidor listo en modo depuración', flush=True)\nserve()", false,
     "El servidor «hostil» se cerró: envió algo que no es JSON-RPC"},
    {"line_of_50_mb",
     "def on_init(msg):\n"
     "    sys.stdout.write('{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":\"' + 'a' * (50 << 20) + "
     "'\"}\\n')\n"
     "    sys.stdout.flush()\n"
     "serve()",
     false, "El servidor «hostil» se cerró: envió un mensaje de más de 16 MB", 30},
    {"deep_json",
     "def on_init(msg):\n"
     "    sys.stdout.write('{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":' + '[' * 100000 + ']' * "
     "100000 + '}\\n')\n"
     "    sys.stdout.flush()\n"
     "serve()",
     false, "no es JSON válido o anida demasiado"},
    {"no_answer", "import time\ntime.sleep(300)", false,
     "El servidor «hostil» no respondió en 1 s"},
    {"wrong_ids",
     "def on_init(msg):\n"
     "    send({'jsonrpc': '2.0', 'id': msg['id'] + 1000, 'result': INIT})\n"
     "    send({'jsonrpc': '2.0', 'id': str(msg['id']), 'result': INIT})\n"
     "serve()",
     false, "El servidor «hostil» no respondió en 1 s"},
    {"old_protocol",
     "def on_init(msg): answer(msg, dict(INIT, protocolVersion='2024-11-05'))\nserve()", false,
     "habla una versión del protocolo que Tovira no admite: 2024-11-05"},
    {"never_reads_a_call",
     "def on_call(msg):\n"
     "    import time\n"
     "    time.sleep(300)\n"
     "serve()",
     true, "El servidor «hostil» no respondió en 1 s"},
};

// The table runs through TEST_P, and the single cases below use TEST_F on the same fixture. Those
// have no parameter, so GetParam() must not be called in them.
class HostileServer : public ::testing::TestWithParam<HostileCase> {
 protected:
  // Writes the prelude and the body as one script in the test's folder. The file name is fixed, so
  // a second call in the same test would replace the first script.
  mcp::ServerConfig config_for(const std::string& body, int seconds = 1) {
    write_file(folder / "server.py", std::string(kPrelude) + body + "\n");
    mcp::ServerConfig config;
    config.name = "hostil";
    config.command = "/usr/bin/python3";
    config.args = {(folder / "server.py").string()};
    config.env["PIDFILE"] = (folder / "pid").string();
    config.timeout = std::chrono::seconds(seconds);
    return config;
  }
  // After the case: no process of the server's group is left.
  void expect_group_gone() {
    // The prelude writes this file before anything else, so even a script that exits at once has
    // left it. Without a group above 0 the search would find nothing and pass for the wrong
    // reason.
    StartedAs started = read_pid_file(folder / "pid");
    ASSERT_GT(started.group, 0);
    EXPECT_TRUE(eventually([&] { return processes_in_group(started.group).empty(); }))
        << processes_in_group(started.group).size() << " left in group " << started.group;
  }
  // A member, so it outlives the Connection that each test body holds as a local.
  TempDir folder;
};

TEST_P(HostileServer, EndsWithItsStatusAndLeavesNoProcess) {
  const HostileCase& c = GetParam();
  mcp::Connection server(config_for(c.script, c.seconds), nullptr);
  auto begun = std::chrono::steady_clock::now();
  std::string error;
  try {
    // Rows whose failure shows at start throw here. If one of them starts after all, the ASSERT
    // below ends the test. Rows with `calls` set get past it and have to throw from call().
    server.ensure_started();
    mcp::RequestOptions options;
    // The call has a limit of its own, apart from the server's timeout in the config.
    options.timeout = std::chrono::seconds(1);
    ASSERT_TRUE(c.calls) << "started, but should have failed";
    server.call("t", json::object(), options);
    ADD_FAILURE() << "the call should have failed";
  } catch (const CommandError& e) {
    error = e.what();
  }
  // The allowance is the row's timeout plus 7 s: 8 s for most rows and 37 s for line_of_50_mb. A
  // hang shows up here even when the error text is right.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(c.seconds + 7));
  EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  json status = server.status();
  // Failures at start and a process that died must show in the status too. A call that merely
  // timed out is left out, because its server has not ended by itself.
  if (!c.calls || std::string(c.name) == "exits_mid_call") {
    EXPECT_EQ(status["state"], "error");
    EXPECT_NE(status["message"].get<std::string>().find(c.expected), std::string::npos)
        << status.dump();
  }
  // Needed before the group is checked: in never_reads_a_call the script is still asleep inside
  // its handler.
  server.stop();
  expect_group_gone();
}

// The row's name becomes part of the test's name, so it has to be unique and made of letters,
// digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Table, HostileServer, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostileServer, KeepsTheLastLinesOfItsErrorOutput) {
  // Writes línea 0 to línea 499, more than the tail keeps, and exits without a handshake.
  mcp::Connection server(config_for("for i in range(500): sys.stderr.write(f'línea {i}\\n')\n"
                                    "sys.exit(2)"),
                         nullptr);
  EXPECT_THROW(server.ensure_started(), CommandError);
  json output = server.status()["output"];
  // An ASSERT, since back() on an empty array would not be valid. The last line kept has to be
  // number 499, which shows that the oldest lines are the ones dropped.
  ASSERT_EQ(output.size(), mcp::OutputTail::kLines);
  EXPECT_EQ(output.back(), "línea 499");
  expect_group_gone();
}

TEST_F(HostileServer, MarkupInADescriptionStaysText) {
  const std::string markup = "<img src=x onerror=alert(1)><b>negrita</b>";
  mcp::Connection server(
      config_for("TOOLS['tools'][0]['description'] = " + json(markup).dump() + "\nserve()"),
      nullptr);
  server.ensure_started();
  EXPECT_EQ(server.tools()[0]["description"], markup);
  server.stop();
  expect_group_gone();
}

TEST_F(HostileServer, TenThousandContentPartsAreCut) {
  mcp::Connection server(config_for("def on_call(msg):\n"
                                    "    answer(msg, {'content': [{'type': 'text', 'text': str(i)} "
                                    "for i in range(10000)]})\n"
                                    "serve()"),
                         nullptr);
  server.ensure_started();
  mcp::RequestOptions options;
  options.timeout = std::chrono::seconds(5);
  json result = server.call("t", json::object(), options).value();
  // The first 1000 parts stay, with texts 0 to 999, and one more is added to say how many were
  // left out: 10000 - 1000 = 9000.
  ASSERT_EQ(result["content"].size(), mcp::kMaxContentParts + 1);
  EXPECT_EQ(result["content"][999]["text"], "999");
  EXPECT_EQ(result["content"].back()["text"], "[se omitieron 9000 partes más del resultado]");
  server.stop();
  expect_group_gone();
}

TEST_F(HostileServer, AChangedToolListIsFetchedAgain) {
  mcp::Connection server(
      config_for("def on_call(msg):\n"
                 "    TOOLS['tools'].append({'name': 'nueva', 'inputSchema': 'x'})\n"
                 "    send({'jsonrpc': '2.0', 'method': 'notifications/tools/list_changed'})\n"
                 "    answer(msg, {'content': []})\n"
                 "serve()"),
      nullptr);
  server.ensure_started();
  ASSERT_EQ(server.tools().size(), 1u);
  mcp::RequestOptions options;
  options.timeout = std::chrono::seconds(5);
  server.call("t", json::object(), options);
  // Fetching the list again takes another round trip, which may not be over when call() returns,
  // so the test polls.
  EXPECT_TRUE(eventually([&] { return server.tools().size() == 2; }));
  EXPECT_EQ(server.tools()[1]["name"], "nueva");
  // The unusable schema has been replaced by the smallest one that accepts an object.
  EXPECT_EQ(server.tools()[1]["inputSchema"], (json{{"type", "object"}}));
  EXPECT_EQ(server.status()["tools"], 2);
  server.stop();
  expect_group_gone();
}

TEST_F(HostileServer, StartsAgainOnDemandAfterItDied) {
  // Dies at its first call; the next use starts it afresh.
  mcp::Connection server(config_for("def on_call(msg): os._exit(4)\nserve()"), nullptr);
  server.ensure_started();
  mcp::RequestOptions options;
  options.timeout = std::chrono::seconds(2);
  EXPECT_THROW(server.call("t", json::object(), options), CommandError);
  EXPECT_EQ(server.status()["state"], "error");
  // The same Connection starts a second process from the same script. That one writes the pid file
  // anew, so the last check looks at the second group.
  server.ensure_started();
  EXPECT_EQ(server.status()["state"], "connected");
  server.stop();
  // A stop that was asked for reads "stopped", not the "error" left by a process that died.
  EXPECT_EQ(server.status()["state"], "stopped");
  expect_group_gone();
}

}  // namespace
}  // namespace tovira::test
