// The key proof (`cloud_get`) and the cloud stream keep their texts and
// carry the failure's kind beside them, through the bridge tool.
#include <gtest/gtest.h>

#include "support/bridge_process.hpp"
#include "support/fake_provider.hpp"
#include "support/loopback_servers.hpp"

namespace tovira::test {
namespace {

const std::string kModels = "https://api.groq.com/openai/v1/models";
const std::string kChat = "https://api.groq.com/openai/v1/chat/completions";

TEST(CloudFailureKinds, KeyProofAndStreamFailures) {
  FakeProvider up;
  up.reply("GET", "/openai/v1/models",
           FakeReply{401, {}, "application/json", {R"({"error":{"message":"Invalid API Key"}})"}});
  up.reply("POST", "/openai/v1/chat/completions",
           FakeReply{503, {}, "text/html", {"<h1>Service Unavailable</h1>"}});
  SelfSignedTlsServer tls;
  struct Case {
    std::string name;
    std::string target;  // where the provider's address is routed
    std::string text;    // the exact text, or its start when `prefix`
    bool prefix;
    json kind;
    json status;
  };
  // Only the refused key has a status, since in the other rows no HTTP reply arrives. Names under
  // .invalid are reserved and do not resolve, so the dns row needs no outside host.
  const std::vector<Case> gets{
      {"closed port", "http://127.0.0.1:" + std::to_string(closed_port()) + "/",
       "Sin conexión: ", true, "connection_refused", nullptr},
      {"unresolvable name", "http://tovira-prueba.invalid/",
       "Sin conexión: Could not resolve host: tovira-prueba.invalid", false, "dns", nullptr},
      {"bad certificate", tls.url(), "Sin conexión: ", true, "tls", nullptr},
      {"refused key", up.url(), "HTTP 401: Invalid API Key", false, "http_status", 401},
  };
  for (const Case& c : gets) {
    SCOPED_TRACE(c.name);
    // Each row starts its own bridge, because the route is given on the command line and the key
    // is kept in that process's memory.
    BridgeProcess bridge({"--keystore", "memory", "--route", "https://api.groq.com/=" + c.target});
    bridge.call("key_set", {{"provider", "groq"}, {"key", "gsk_prueba_1"}});
    json answer = bridge.call("cloud_get", {{"provider", "groq"}, {"url", kModels}});
    std::string text = answer.value("err", "");
    // The prefix rows leave the tail open; a text shorter than the prefix still fails.
    EXPECT_EQ(c.prefix ? text.substr(0, c.text.size()) : text, c.text) << text;
    // An absent member reads as null here, so a null in the row accepts both an absent kind or
    // status and an explicit null.
    EXPECT_EQ(answer.value("kind", json(nullptr)), c.kind);
    EXPECT_EQ(answer.value("status", json(nullptr)), c.status);
  }

  BridgeProcess bridge({"--keystore", "memory", "--route", "https://api.groq.com/=" + up.url()});
  bridge.call("key_set", {{"provider", "groq"}, {"key", "gsk_prueba_1"}});
  bridge.call("cloud_stream", {{"id", "c"}, {"provider", "groq"}, {"url", kChat}, {"body", {}}});
  // The failure's kind and status travel in the stream's last event. The page is not JSON, so its
  // text is quoted as it came.
  json last = bridge.stream_payloads("c").back();
  EXPECT_EQ(last["error"], "HTTP 503: <h1>Service Unavailable</h1>");
  EXPECT_EQ(last["kind"], "http_status");
  EXPECT_EQ(last["status"], 503);
}

}  // namespace
}  // namespace tovira::test
