/*
 * Checks how the registry finds a command, on which thread it runs it and how a failure comes
 * back. A test adds small handlers, dispatches them by name and examines the Outcome, which
 * carries either a value or an error text. Handlers may answer from another thread, so
 * dispatch_and_wait turns the callback into a blocking call.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <utility>

#include "core/host/command_error.hpp"
#include "core/host/command_table.hpp"
#include "core/host/registry.hpp"

namespace tovira {
namespace {

struct NullSink : EventSink {
  void emit(const std::string&, const json&) override {}
};

// The context is built from the three members above it, so it has to stay after them.
struct Fixture {
  CancelRegistry cancels;
  NullSink sink;
  Environment env;
  Context context{cancels, sink, env};
};

Outcome dispatch_and_wait(const Registry& registry, const std::string& name, const json& args,
                          Context& context) {
  // The promise is shared because the callback may have to be copied and a promise cannot be. The
  // callback's own reference also keeps it alive on the answering thread. If no answer comes,
  // get() below waits forever.
  auto promise = std::make_shared<std::promise<Outcome>>();
  auto future = promise->get_future();
  registry.dispatch(name, args, context, [promise](Outcome o) { promise->set_value(o); });
  return future.get();
}

TEST(Registry, UnknownNamesAreMatchedExactly) {
  Fixture f;
  // Declared after the fixture, the registry is destroyed before the context its commands use.
  Registry registry;
  registry.add("cancel", RunMode::kInline, [](const Args&, Context&) { return json(nullptr); });
  Outcome outcome = dispatch_and_wait(registry, "Cancel", json::object(), f.context);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, "Command Cancel not found");
}

// Each handler answers whether it runs on the thread that dispatched it: true for inline, false
// for the task and long modes.
TEST(Registry, InlineAnswersBeforeDispatchReturnsAndTaskAndLongRunElsewhere) {
  Fixture f;
  Registry registry;
  auto caller = std::this_thread::get_id();
  registry.add("here", RunMode::kInline, [caller](const Args&, Context&) {
    return json(std::this_thread::get_id() == caller);
  });
  for (auto [name, mode] : {std::pair{"away", RunMode::kTask}, std::pair{"long", RunMode::kLong}}) {
    registry.add(name, mode, [caller](const Args&, Context&) {
      return json(std::this_thread::get_id() == caller);
    });
  }
  bool answered = false;
  // Captures a local by reference and reads it without waiting; that works only because an inline
  // command answers before dispatch returns.
  registry.dispatch("here", json::object(), f.context, [&](Outcome o) {
    answered = true;
    EXPECT_TRUE(o.value.get<bool>());
  });
  EXPECT_TRUE(answered);
  EXPECT_FALSE(dispatch_and_wait(registry, "away", json::object(), f.context).value.get<bool>());
  EXPECT_FALSE(dispatch_and_wait(registry, "long", json::object(), f.context).value.get<bool>());
}

// An exception thrown in a handler must reach the caller as the outcome's error text, even from a
// worker thread. The second handler shows that a failed argument read takes the same path and
// names the command it was registered under.
TEST(Registry, HandlerFailuresBecomeTheirMessage) {
  Fixture f;
  Registry registry;
  registry.add("fails", RunMode::kTask,
               [](const Args&, Context&) -> json { throw CommandError("Ruta no permitida"); });
  registry.add("reads", RunMode::kTask, [](const Args& a, Context&) { return json(a.text("id")); });
  EXPECT_EQ(dispatch_and_wait(registry, "fails", json::object(), f.context).error,
            "Ruta no permitida");
  EXPECT_EQ(dispatch_and_wait(registry, "reads", json{{"id", 3}}, f.context).error,
            "invalid args `id` for command `reads`: invalid type: integer `3`, expected a string");
}

}  // namespace
}  // namespace tovira
