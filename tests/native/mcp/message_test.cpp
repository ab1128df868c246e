// Reading one line of JSON-RPC as a server writes it.
#include <gtest/gtest.h>

#include "core/mcp/message.hpp"
#include "support/nested_json.hpp"

namespace tovira::test {
namespace {

using mcp::Message;
using Kind = Message::Kind;

// One line as a server might write it, without its line break, and what parse_message should make
// of it.
struct LineCase {
  std::string line;
  Kind kind;
  std::string reason;  // for kInvalid: the start of the reason
};

// The valid rows show what sets the kinds apart: a method with an id is a request, a method
// without one is a notification, and an id without a method needs either a result or an error, not
// both.
TEST(McpMessage, ReadsEachKindAndRefusesTheRest) {
  const LineCase cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"result":{}})", Kind::kResult, ""},
      {R"({"jsonrpc":"2.0","id":"x","error":{"code":-32601,"message":"no"}})", Kind::kError, ""},
      {R"({"jsonrpc":"2.0","id":4,"method":"ping"})", Kind::kRequest, ""},
      {R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progress":1}})",
       Kind::kNotification, ""},
      {"Servidor listo", Kind::kInvalid, "no es JSON válido"},
      {nested_json(600), Kind::kInvalid, "no es JSON válido o anida demasiado"},
      {R"([{"jsonrpc":"2.0","id":1,"result":{}}])", Kind::kInvalid, "no es un objeto"},
      {R"({"id":1,"result":{}})", Kind::kInvalid, "falta «jsonrpc»"},
      {R"({"jsonrpc":"2.0","id":1.5,"result":{}})", Kind::kInvalid, "identificador no válido"},
      {R"({"jsonrpc":"2.0","id":1,"result":{},"error":{"code":1}})", Kind::kInvalid,
       "una respuesta lleva"},
      {R"({"jsonrpc":"2.0","id":1,"error":{"message":"sin código"}})", Kind::kInvalid,
       "el error de una respuesta"},
      {R"({"jsonrpc":"2.0","method":7})", Kind::kInvalid, "el método no es un texto"},
      {R"({"jsonrpc":"2.0","method":"m","params":3})", Kind::kInvalid, "parámetros no válidos"},
      {R"({"jsonrpc":"2.0"})", Kind::kInvalid, "ni método ni identificador"},
  };
  for (const LineCase& c : cases) {
    Message m = mcp::parse_message(c.line);
    // Cut to 80 characters so that a failure on the nested row does not print all its brackets.
    EXPECT_EQ(m.kind, c.kind) << c.line.substr(0, 80);
    if (c.kind == Kind::kInvalid) {
      // Searching backwards from position 0 can match only at the start, so this tests a prefix.
      // For an invalid line, error_message holds the reason.
      EXPECT_EQ(m.error_message.rfind(c.reason, 0), 0u) << m.error_message;
    }
  }
}

TEST(McpMessage, KeepsWhatTheAnswerCarries) {
  Message error = mcp::parse_message(
      R"({"jsonrpc":"2.0","id":"x","error":{"code":-32602,"message":"Unknown tool"}})");
  // An id may be a string and is kept as one, not turned into a number.
  EXPECT_EQ(error.id, "x");
  EXPECT_EQ(error.error_code, -32602);
  EXPECT_EQ(error.error_message, "Unknown tool");
  Message request = mcp::parse_message(R"({"jsonrpc":"2.0","id":9,"method":"ping"})");
  EXPECT_EQ(request.method, "ping");
  // The request has no params, which reads as null.
  EXPECT_TRUE(request.params.is_null());
}

TEST(McpMessage, LinesWeWriteAreSingleLinesThatReadBack) {
  std::string request = mcp::request_line(3, "tools/call", json{{"text", "a\nb"}});
  // The line break inside the text is written as an escape, so the first real one is the last
  // character. A raw one would split the message in two for the reader.
  EXPECT_EQ(request.find('\n'), request.size() - 1);
  // parse_message takes the line without its ending, so that is cut off first.
  Message back = mcp::parse_message(std::string_view(request).substr(0, request.size() - 1));
  EXPECT_EQ(back.kind, Kind::kRequest);
  EXPECT_EQ(back.params["text"], "a\nb");
  // Null params leave the key out instead of writing "params":null.
  EXPECT_EQ(mcp::notification_line("notifications/initialized", nullptr),
            "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n");
}

}  // namespace
}  // namespace tovira::test
