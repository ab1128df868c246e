/*
 * Checks how a command's JSON arguments are read by key and type. An Args object holds the command
 * name and the JSON; its readers return the value or throw a CommandError that names both the
 * command and the key, and error_of turns that into text for comparison.
 */
#include <gtest/gtest.h>

#include "core/host/args.hpp"
#include "core/host/command_error.hpp"

namespace tovira {
namespace {

// Returns a marker when nothing is thrown, so a read that wrongly succeeds cannot pass for an
// empty message.
std::string error_of(const std::function<void()>& read) {
  try {
    read();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(Args, ReadsEachTypeByKeyAndIgnoresOthers) {
  Args args("demo", json{{"host", "h"},
                         {"numCtx", 8192},
                         {"ext", {"gguf", "bin"}},
                         {"body", nullptr},
                         {"extra", 1}});
  EXPECT_EQ(args.text("host"), "h");
  EXPECT_EQ(args.u32("numCtx"), 8192u);
  EXPECT_EQ(args.texts("ext"), (std::vector<std::string>{"gguf", "bin"}));
  EXPECT_TRUE(args.value("body").is_null());
  // A null and an absent key both read as no value through optional(), while value() returns the
  // null and throws for the absent key.
  EXPECT_FALSE(args.optional("body").has_value());
  EXPECT_FALSE(args.optional("absent").has_value());
  // 4294967295 is 2^32 - 1, the largest value u32 accepts.
  EXPECT_EQ(Args("demo", json{{"numCtx", 4294967295u}}).u32("numCtx"), 4294967295u);
}

TEST(Args, AbsentKeyNamesCommandAndKey) {
  Args args("stream", json::object());
  EXPECT_EQ(error_of([&] { args.value("body"); }),
            "invalid args `body` for command `stream`: command stream missing required key body");
}

TEST(Args, WrongTypesAreRefusedWithTheKeyNamed) {
  struct Case {
    json value;
    std::function<void(const Args&)> read;
  };
  // Each value is stored under numCtx whatever reader is used, so one expected prefix serves all
  // the cases.
  std::vector<Case> cases = {
      {"8192", [](const Args& a) { a.u32("numCtx"); }},
      {-1, [](const Args& a) { a.u32("numCtx"); }},
      {4294967296u, [](const Args& a) { a.u32("numCtx"); }},
      {8192.5, [](const Args& a) { a.u32("numCtx"); }},
      {12, [](const Args& a) { a.text("numCtx"); }},
      {json::array({"a", 1}), [](const Args& a) { a.texts("numCtx"); }},
      {"a", [](const Args& a) { a.texts("numCtx"); }},
  };
  for (const auto& c : cases) {
    Args args("import_gguf", json{{"numCtx", c.value}});
    std::string error = error_of([&] { c.read(args); });
    EXPECT_EQ(error.rfind("invalid args `numCtx` for command `import_gguf`: ", 0), 0u)
        << c.value << " gave " << error;
  }
}

}  // namespace
}  // namespace tovira
