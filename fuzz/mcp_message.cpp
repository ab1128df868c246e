// One line a tool server could write on its standard output, read as the
// MCP client reads it.
#include <string>

#include "core/mcp/message.hpp"
#include "fuzz_support.hpp"

namespace {

using tovira::json;
using tovira::fuzz::check;
using tovira::mcp::Message;

// Text and whole numbers count as ids; null, booleans, objects and fractions such as 1.5 do not.
bool is_id(const json& id) {
  return id.is_string() || id.is_number_integer() || id.is_number_unsigned();
}

// What we would write back for it must read as the same kind of message.
void check_round_trip(const Message& m) {
  std::string line;
  if (m.kind == Message::Kind::kNotification) {
    line = tovira::mcp::notification_line(m.method, m.params);
  } else if (m.kind == Message::Kind::kResult) {
    line = tovira::mcp::result_line(m.id, m.result);
  } else if (m.kind == Message::Kind::kError) {
    line = tovira::mcp::error_line(m.id, m.error_code, m.error_message);
  } else {
    // Requests and invalid messages are not written back.
    return;
  }
  // The last character comes off before parsing, so each writer must end its line with exactly one
  // terminator; otherwise this would cut into the JSON itself.
  line.pop_back();
  Message again = tovira::mcp::parse_message(line);
  // Compares the kind alone; ids, params and error texts may differ without tripping it.
  check(again.kind == m.kind, "a message we write does not read back as its kind");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Message m = tovira::mcp::parse_message(tovira::fuzz::as_text(data, size));
  switch (m.kind) {
    case Message::Kind::kInvalid:
      // error_message serves two kinds: here it is the reason for the refusal, in kError the text
      // the server sent.
      check(!m.error_message.empty(), "refused without a reason");
      break;
    case Message::Kind::kRequest:
      check(is_id(m.id), "request without a usable id");
      break;
    case Message::Kind::kNotification:
      check(m.id.is_null(), "notification with an id");
      break;
    case Message::Kind::kResult:
    // Both kinds of answer obey one rule: they are matched by id and name no method.
    case Message::Kind::kError:
      check(is_id(m.id), "answer without a usable id");
      check(m.method.empty(), "answer with a method");
      break;
  }
  // Params may be an object, an array or null; a bare number, text or boolean fails.
  if (m.kind == Message::Kind::kRequest || m.kind == Message::Kind::kNotification) {
    check(m.params.is_object() || m.params.is_array() || m.params.is_null(), "bad params");
  }
  check_round_trip(m);
  return 0;
}
