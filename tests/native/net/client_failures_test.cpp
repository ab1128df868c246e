// Where the HTTP client fails, the result names the kind of failure beside
// the client's own text: one case per way a server can fail to be reached.
#include <gtest/gtest.h>

#include "core/net/http_client.hpp"
#include "support/fake_ollama.hpp"
#include "support/loopback_servers.hpp"

namespace tovira::test {
namespace {

TEST(ClientFailures, EachWayOfNotReachingAServerHasItsKind) {
  SilentServer silent;
  SelfSignedTlsServer tls;
  struct Case {
    std::string name;
    std::string url;
    long timeout_ms;
    std::string kind;
    std::string text_part;  // a piece of the client's own description
  };
  const std::vector<Case> cases{
      {"closed port", "http://127.0.0.1:" + std::to_string(closed_port()) + "/api/tags", 0,
       kKindRefused, "127.0.0.1"},
      {"name that cannot resolve", "http://tovira-prueba.invalid/api/tags", 0, kKindDns,
       "tovira-prueba.invalid"},
      {"server that never answers", "http://127.0.0.1:" + std::to_string(silent.port()) + "/", 300,
       kKindTimeout, "timed out"},
      {"self-signed certificate", tls.url(), 0, kKindTls, "certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request;
    request.url = c.url;
    request.timeout_ms = c.timeout_ms;
    HttpResult result = http_perform(request, {});
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.head_received);
    EXPECT_EQ(result.kind.id, c.kind);
    EXPECT_EQ(result.kind.status, 0);
    EXPECT_NE(result.error.find(c.text_part), std::string::npos) << result.error;
  }
}

TEST(ClientFailures, AFailureStatusIsAnAnswerWithoutAKind) {
  // Which status is a failure is the relay's to say: to the client a 500 is
  // a reply like any other.
  FakeOllama server;
  server.script("GET", "/x", FakeOllama::raw_reply(500, "<html>Internal</html>", "text/html"));
  HttpRequest request;
  request.url = server.url() + "/x";
  HttpResult result = http_perform(request, {});
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.status, 500);
  EXPECT_FALSE(result.kind.known());
}

}  // namespace
}  // namespace tovira::test
