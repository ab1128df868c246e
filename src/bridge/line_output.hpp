#pragma once
#include <cstdio>
#include <mutex>
#include <string>

#include "core/host/events.hpp"
#include "core/json.hpp"

namespace tovira::bridge {

// Standard output, one JSON object a line, whole lines only whatever thread
// writes them. Events go out as {"event": name, "payload": value}.
class LineOutput : public EventSink {
 public:
  void write(const json& line) { write_text(to_compact(line)); }
  // The same text as write(json{{"event", event}, {"payload", payload}}),
  // without copying the payload into a new object first.
  void emit(const std::string& event, const json& payload) override {
    write_text("{\"event\":" + to_compact(json(event)) + ",\"payload\":" + to_compact(payload) +
               "}");
  }

 private:
  void write_text(std::string text) {
    text.push_back('\n');
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

  std::mutex mutex_;
};

}  // namespace tovira::bridge
