#pragma once
#include <unistd.h>

#include <string>
#include <string_view>

#include "bridge/output_queue.hpp"
#include "core/host/events.hpp"
#include "core/json/json.hpp"

namespace tovira::bridge {

// Standard output, one JSON object a line, whole lines only whatever thread
// writes them. Events go out as {"event": name, "payload": value}.
class LineOutput : public EventSink {
 public:
  void write(const json& line) { queue_.put_line({to_compact(line)}); }
  // The same text as write(json{{"event", event}, {"payload", payload}}),
  // without copying the payload into a new object first.
  void emit(const std::string& event, const json& payload) override {
    emit_compact(event, to_compact(payload));
  }
  void emit_compact(const std::string& event, std::string_view payload) override {
    queue_.put_line({"{\"event\":", quoted_name(event), ",\"payload\":", payload, "}"});
  }
  void emit_compact_lines(const std::string& event, std::string_view payloads) override {
    queue_.put_wrapped_lines("{\"event\":" + quoted_name(event) + ",\"payload\":", payloads, "}");
  }
  // Returns once every line handed over so far is out.
  void flush() { queue_.flush(); }

 private:
  // Event names are plain words; anything else is escaped properly.
  static std::string quoted_name(const std::string& name) {
    for (unsigned char c : name) {
      if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') return to_compact(json(name));
    }
    return "\"" + name + "\"";
  }

  OutputQueue queue_{STDOUT_FILENO};
};

}  // namespace tovira::bridge
