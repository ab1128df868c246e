// The commands as the page reaches them, through a real tovira-bridge, and
// the servers' processes ending with the program however it ends.
#include <gtest/gtest.h>

#include <memory>

#include "mcp_fixture.hpp"
#include "remote_server.hpp"
#include "support/answers.hpp"
#include "support/bridge_process.hpp"

namespace tovira::test {
namespace {

// Turns a server's configuration into the arguments of mcp_start. An empty environment is left out
// altogether, so servers without one also test that the member is optional.
json start_args(const mcp::ServerConfig& config) {
  json args{{"name", config.name}, {"command", config.command}, {"args", config.args}};
  if (!config.env.empty()) args["env"] = config.env;
  return args;
}

// A server that starts a child of its own and then serves nothing: its
// whole group must go when the program goes.
mcp::ServerConfig lingering_server(const TempDir& folder) {
  // The pid file is written before the first line of input is read, so it is complete once
  // mcp_start has had its answer, and the tests can read it straight away. The sleeping child
  // never reads its input, so closing the pipes does not end it; only ending the group does. Each
  // reply is flushed because Python holds back output written to a pipe, and the start would wait
  // for it.
  write_file(folder / "server.py",
             "import json, os, subprocess, sys\n"
             "child = subprocess.Popen(['sleep', '300'])\n"
             "open(os.environ['PIDFILE'], 'w').write(f'{os.getpid()} {os.getpgrp()}')\n"
             "for line in sys.stdin:\n"
             "    msg = json.loads(line)\n"
             "    if msg.get('method') == 'initialize':\n"
             "        print(json.dumps({'jsonrpc': '2.0', 'id': msg['id'], 'result': {\n"
             "            'protocolVersion': '2025-06-18', 'capabilities': {},\n"
             "            'serverInfo': {'name': 'l', 'version': '1'}}}), flush=True)\n"
             "    elif msg.get('method') == 'tools/list':\n"
             "        print(json.dumps({'jsonrpc': '2.0', 'id': msg['id'], 'result': "
             "{'tools': []}}), flush=True)\n");
  mcp::ServerConfig config;
  config.name = "residuo";
  config.command = "/usr/bin/python3";
  config.args = {(folder / "server.py").string()};
  // The script learns where to write its process and group ids from this variable, so the test
  // depends on the environment reaching the server.
  config.env["PIDFILE"] = (folder / "pid").string();
  return config;
}

TEST(BridgeMcp, StartListCallWithProgressCancelAndStop) {
  BridgeProcess bridge;
  json status = ok_value(bridge.call(
      "mcp_start", start_args(reference_server("todo", "server-everything", {"stdio"}))));
  EXPECT_EQ(status["state"], "connected");
  // A lower bound, so the reference server may gain tools without breaking the test.
  EXPECT_GT(status["tools"].get<int>(), 5);
  EXPECT_EQ(ok_value(bridge.call("mcp_status"))[0]["name"], "todo");
  EXPECT_EQ(ok_value(bridge.call("mcp_tools", {{"name", "todo"}}))[0]["name"], "echo");

  json done = ok_value(bridge.call("mcp_call", {{"id", "m1"},
                                                {"server", "todo"},
                                                {"tool", "trigger-long-running-operation"},
                                                {"arguments", {{"duration", 1}, {"steps", 3}}}}));
  EXPECT_EQ(done["isError"], false);
  std::vector<json> payloads = bridge.wait_stream("m1");
  // At least two progress reports and the closing payload. It must stop the test on failure
  // because the first and last are read next.
  ASSERT_GE(payloads.size(), 3u);
  // The total repeats the three steps asked for in the call.
  EXPECT_EQ(payloads[0]["data"]["total"], 3);
  EXPECT_EQ(payloads.back(),
            (json{{"id", "m1"}, {"data", nullptr}, {"done", true}, {"error", nullptr}}));

  // Sent without waiting for the answer, since the cancel has to go out while the call is running.
  // The number returned is used to collect the answer later.
  int long_call = bridge.send("mcp_call", {{"id", "m2"},
                                           {"server", "todo"},
                                           {"tool", "trigger-long-running-operation"},
                                           {"arguments", {{"duration", 30}, {"steps", 30}}}});
  while (bridge.stream_payloads("m2").empty()) bridge.next_line();
  // Goes out only after the first progress payload has been seen, so the tool is known to be
  // running by then.
  ok_value(bridge.call("cancel", {{"id", "m2"}}));
  // A cancelled call is not a failure: it answers with null, and its stream closes without an
  // error.
  EXPECT_EQ(ok_value(bridge.answer(long_call)), nullptr);
  EXPECT_EQ(bridge.wait_stream("m2").back()["error"], nullptr);

  bool reported = false;
  for (const json& e : bridge.events()) {
    // The event name is checked first because other events, such as stream payloads, need not have
    // a state to read.
    reported |= e["event"] == "mcp" && e["payload"]["state"] == "connected";
  }
  EXPECT_TRUE(reported);

  ok_value(bridge.call("mcp_stop", {{"name", "todo"}}));
  // A stopped server disappears from the list instead of staying in it with another state.
  EXPECT_EQ(ok_value(bridge.call("mcp_status")), json::array());
  EXPECT_EQ(err_text(bridge.call("mcp_call", {{"id", "m3"}, {"server", "todo"}, {"tool", "echo"}})),
            "No hay ningún servidor «todo»");
  // The failure arrives twice, as the command's answer and as the end of the stream, so whoever
  // waits on the stream alone is not left hanging.
  EXPECT_EQ(bridge.wait_stream("m3").back()["error"], "No hay ningún servidor «todo»");
}

TEST(BridgeMcp, StartFailuresAreSpanishSentences) {
  BridgeProcess bridge;
  std::string missing = err_text(
      bridge.call("mcp_start",
                  {{"name", "nada"}, {"command", "/no/existe/servidor"}, {"args", json::array()}}));
  // The sentence is Spanish up to the reason, which is the system's own text for error 2, a file
  // that does not exist.
  EXPECT_EQ(
      missing,
      "El servidor «nada» se cerró: no pude iniciarlo: No such file or directory (os error 2)");
  // Unlike a stopped server, one that failed to start stays listed, with its state as "error".
  EXPECT_EQ(ok_value(bridge.call("mcp_status"))[0]["state"], "error");
}

TEST(BridgeMcp, ServersEndWithTheProgramWhenItIsKilled) {
  TempDir folder;
  // Held by pointer so that the test can destroy the bridge midway and still look at the processes
  // afterwards.
  auto bridge = std::make_unique<BridgeProcess>();
  ok_value(bridge->call("mcp_start", start_args(lingering_server(folder))));
  StartedAs started = read_pid_file(folder / "pid");
  // Without a real group number the checks below would look at the wrong processes.
  ASSERT_GT(started.group, 0);
  // Counting them while they run gives the empty group below its meaning: there was something to
  // end.
  EXPECT_EQ(processes_in_group(started.group).size(), 3u);  // keeper, server, its child
  bridge.reset();                                           // SIGKILL: no chance to clean up
  // Polls, because the processes take a moment to disappear after the kill.
  EXPECT_TRUE(eventually([&] { return processes_in_group(started.group).empty(); }));
}

// Programs end, and remote servers are told their sessions end.
TEST(BridgeMcp, ServersEndWhenTheProgramLeaves) {
  // Declared before the bridge and so destroyed after it: the script's folder and the remote
  // server last as long as the program using them.
  TempDir folder;
  RemoteMcpServer remote;
  BridgeProcess bridge;
  ok_value(bridge.call("mcp_start", start_args(lingering_server(folder))));
  ok_value(bridge.call("mcp_start", {{"name", "remoto"}, {"url", remote.url()}}));
  StartedAs started = read_pid_file(folder / "pid");
  // The end of its input is what tells the program to leave in good order, unlike the kill in the
  // test above.
  bridge.close_input();
  EXPECT_EQ(bridge.wait_exit(), 0);
  EXPECT_TRUE(eventually([&] { return processes_in_group(started.group).empty(); }));
  // The remote session is closed with an HTTP DELETE carrying its session id. It is looked for
  // only after the exit, and it must be the last request the server saw.
  EXPECT_EQ(remote.seen().back().method, "DELETE");
  EXPECT_EQ(remote.seen().back().header("Mcp-Session-Id"), "sesion-0");
}

}  // namespace
}  // namespace tovira::test
