// `api` against the fake Ollama server over real sockets.
#include <gtest/gtest.h>

#include "core/host/command_error.hpp"
#include "core/ollama/relay.hpp"
#include "support/fake_ollama.hpp"

namespace tovira::test {
namespace {

// The error text of a call that must fail.
std::string failure_of(const std::string& host, const std::string& method, const std::string& path,
                       const std::optional<json>& body = std::nullopt) {
  try {
    // A returned value is itself the failure: ADD_FAILURE records it and lets the function go on
    // to return an empty string.
    json value = relay_api(host, method, path, body);
    ADD_FAILURE() << "expected a failure, got " << value.dump();
  } catch (const CommandError& e) {
    return e.what();
  }
  // The empty string alone would not show that the call succeeded, because a 503 with no body also
  // has "" as its expected message. The failure recorded above is what tells the two apart.
  return {};
}

TEST(RelayApi, AddressMethodAndHeaders) {
  FakeOllama server;
  struct Case {
    std::string host_suffix, method, path;
    std::optional<json> body;
    std::string sent_method, sent_path;
  };
  // Only the exact spellings "GET" and "DELETE" go out as they are; "get", "Delete" and "PUT" all
  // become POST. Slashes at the end of the host are dropped, so "///" followed by "/api/ps"
  // reaches the server as "/api/ps".
  const std::vector<Case> cases{
      {"", "GET", "/api/tags", std::nullopt, "GET", "/api/tags"},
      {"/", "GET", "/api/tags", std::nullopt, "GET", "/api/tags"},
      {"///", "GET", "/api/ps", std::nullopt, "GET", "/api/ps"},
      {"", "get", "/api/tags", std::nullopt, "POST", "/api/tags"},
      {"", "Delete", "/api/delete", json{{"model", "qwen3:4b"}}, "POST", "/api/delete"},
      {"", "DELETE", "/api/delete", json{{"model", "qwen3:4b"}}, "DELETE", "/api/delete"},
      {"", "PUT", "/api/show", json{{"model", "llama3.1:8b"}}, "POST", "/api/show"},
  };
  for (const Case& c : cases) {
    try {
      relay_api(server.url() + c.host_suffix, c.method, c.path, c.body);
    } catch (const CommandError&) {
      // Some of these are refused by the server; only what was sent matters here.
    }
  }
  auto seen = server.requests();
  // This has to stop the test on a mismatch, since the loop below indexes both lists with one
  // counter. The calls ran one after another, so request i belongs to case i.
  ASSERT_EQ(seen.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].method + " " + cases[i].host_suffix + cases[i].path);
    EXPECT_EQ(seen[i].method, cases[i].sent_method);
    EXPECT_EQ(seen[i].path, cases[i].sent_path);
    if (cases[i].body) {
      EXPECT_EQ(seen[i].header("Content-Type"), "application/json");
      EXPECT_EQ(json::parse(seen[i].body), *cases[i].body);
    } else {
      // The header depends on the body and not on the method: the "get" row goes out as a POST
      // without a body and must carry no Content-Type.
      EXPECT_EQ(seen[i].header("Content-Type"), std::nullopt);
      EXPECT_EQ(seen[i].body, "");
    }
  }
}

TEST(RelayApi, SuccessfulBodies) {
  FakeOllama server;
  struct Case {
    std::string body;
    json expected;
  };
  // A blank body gives null, and of several records the last one that parses is the result. In the
  // row ending in {"n": the cut tail is dropped and {"n":2} wins. The lone byte E9 is not valid
  // UTF-8 and comes back as U+FFFD.
  const std::vector<Case> cases{
      {"", nullptr},
      {" \r\n\t ", nullptr},
      {"{\"a\":1}", json{{"a", 1}}},
      {"  [1,2]\n", json{1, 2}},
      {"{\"n\":1}\n{\"n\":2}\n{\"n\":3}\n", json{{"n", 3}}},
      {"{\"n\":1}\r\n{\"n\":2}\r\n{\"n\":", json{{"n", 2}}},
      {"\"caf\xe9\"", "caf\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    server.script("POST", "/x", FakeOllama::raw_reply(200, c.body, "application/x-ndjson"));
    EXPECT_EQ(relay_api(server.url(), "POST", "/x", std::nullopt), c.expected) << c.body;
  }
}

TEST(RelayApi, FailureMessages) {
  FakeOllama server;
  const std::string html = "<html><body><h1>500 Internal Server Error</h1></body></html>";
  struct Case {
    FakeOllama::Reply reply;
    std::string message;
  };
  // A text `error` member becomes the message. When it is not text, as with 5, or the body is not
  // JSON, the whole body is the message, even when empty. A 200 that does not parse gets the fixed
  // sentence.
  const std::vector<Case> cases{
      {FakeOllama::error_reply(404, "model 'x' not found"), "model 'x' not found"},
      {FakeOllama::raw_reply(500, html, "text/html"), html},
      {FakeOllama::json_reply(json{{"error", 5}}, 400), "{\"error\":5}"},
      {FakeOllama::raw_reply(503, ""), ""},
      {FakeOllama::raw_reply(200, "hola, no soy JSON"), "Respuesta no válida de Ollama"},
  };
  for (const Case& c : cases) {
    server.script("GET", "/y", c.reply);
    EXPECT_EQ(failure_of(server.url(), "GET", "/y"), c.message);
  }
}

TEST(RelayApi, TransportFailures) {
  std::string closed_url;
  {
    // The server lives only inside this block, so its address outlives it and the call below finds
    // nobody to talk to.
    FakeOllama gone;
    closed_url = gone.url();
  }
  std::string unreachable = failure_of(closed_url, "GET", "/api/tags");
  EXPECT_EQ(unreachable.rfind("No pude hablar con Ollama: ", 0), 0u) << unreachable;
  EXPECT_GT(unreachable.size(), std::string("No pude hablar con Ollama: ").size());

  // The reply starts, then the connection drops: the client's description
  // alone, without the prefix.
  FakeOllama server;
  FakeOllama::Reply cut = FakeOllama::raw_reply(200, "{\"models\":[");
  cut.pieces.push_back("{\"name\":");
  cut.cut = true;
  server.script("GET", "/api/tags", cut);
  std::string read_failure = failure_of(server.url(), "GET", "/api/tags");
  EXPECT_FALSE(read_failure.empty());
  EXPECT_EQ(read_failure.find("No pude hablar con Ollama"), std::string::npos) << read_failure;
}

}  // namespace
}  // namespace tovira::test
