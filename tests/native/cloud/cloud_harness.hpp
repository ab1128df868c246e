#pragma once
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/cloud/key_store.hpp"
#include "core/host/command_table.hpp"
#include "support/recording_sink.hpp"

namespace tovira::test {

// Every payload (progress and last) of one stream, in order.
inline std::vector<json> stream_of(const RecordingSink& sink, const std::string& id) {
  std::vector<json> out;
  for (const json& p : sink.payloads()) {
    if (p["id"] == id) out.push_back(p);
  }
  return out;
}

// Waits until the stream has sent `count` payloads; throws when it does not.
inline void wait_for(RecordingSink& sink, const std::string& id, size_t count) {
  if (!sink.wait_count(id, count, std::chrono::seconds(20)))
    throw std::runtime_error("stream " + id + " sent too few events");
}

// The cloud commands in this process, over a memory key store, with routes
// that send provider addresses to loopback fakes.
struct CloudHarness {
  Environment env;
  CancelRegistry cancels;
  RecordingSink events;
  Context context{cancels, events, env};
  Registry registry;
  int streams_run = 0;

  CloudHarness() {
    env.keys = make_memory_keystore();
    register_cloud_commands(registry);
  }

  Outcome call(const std::string& name, const json& args) {
    std::promise<Outcome> answer;
    auto future = answer.get_future();
    registry.dispatch(name, args, context, [&answer](Outcome o) { answer.set_value(o); });
    return future.get();
  }

  // Runs cloud_stream to its end and returns the payloads of its id.
  std::vector<json> stream(const std::string& provider, const std::string& url,
                           const json& body = json{{"stream", true}}) {
    // Appended rather than "s" + ...: GCC 12 warns wrongly (-Wrestrict) on
    // that form in a release build.
    std::string id = "s";
    id += std::to_string(++streams_run);
    Outcome outcome = call("cloud_stream",
                           json{{"id", id}, {"provider", provider}, {"url", url}, {"body", body}});
    if (!outcome.ok || !outcome.value.is_null())
      throw std::runtime_error("cloud_stream answered " + outcome.error);
    return stream_of(events, id);
  }
};

}  // namespace tovira::test
