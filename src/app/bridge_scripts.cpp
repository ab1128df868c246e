#include "app/bridge_scripts.hpp"

#include <string_view>

namespace tovira::app {
namespace {

// The DOM events between the two worlds carry JSON text only: strings cross
// worlds as they are, objects would not.
constexpr std::string_view kPageWorld = R"JS((() => {
  "use strict";
  const SECRET = "@SECRET@";
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  document.addEventListener("tovira-bridge-answer", (event) => {
    const answer = JSON.parse(event.detail);
    const waiting = pending.get(answer.id);
    if (!waiting) return;
    pending.delete(answer.id);
    if ("err" in answer) waiting.reject(answer.err);
    else waiting.resolve(answer.ok);
  });

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      let detail;
      try {
        detail = JSON.stringify({ id, secret: SECRET, cmd: String(cmd), args: args ?? {} });
      } catch (error) {
        reject(String(error && error.message ? error.message : error));
        return;
      }
      pending.set(id, { resolve, reject });
      document.dispatchEvent(new CustomEvent("tovira-bridge-call", { detail }));
    });
  }

  function listen(event, callback) {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    const entry = { callback };
    listeners.get(name).add(entry);
    return Promise.resolve(() => { listeners.get(name).delete(entry); });
  }

  function deliver(batch) {
    for (const [name, payload] of batch) {
      const entries = listeners.get(name);
      if (!entries) continue;
      for (const entry of [...entries]) {
        try { entry.callback(payload); } catch (error) { console.error(error); }
      }
    }
  }

  Object.defineProperty(window, "bridge", { value: Object.freeze({ invoke, listen }) });
  Object.defineProperty(window, "__toviraDeliver", { value: deliver });
})();
)JS";

constexpr std::string_view kRelayWorld = R"JS((() => {
  "use strict";
  const handler = window.webkit.messageHandlers["@HANDLER@"];
  const answer = (detail) =>
    document.dispatchEvent(new CustomEvent("tovira-bridge-answer", { detail }));

  document.addEventListener("tovira-bridge-call", (event) => {
    const text = event.detail;
    if (typeof text !== "string") return;
    let id;
    try { id = JSON.parse(text).id; } catch { return; }
    if (!Number.isSafeInteger(id)) return;
    handler.postMessage(text).then(
      (result) => answer('{"id":' + id + ',"ok":' + (typeof result === "string" ? result : "null") + "}"),
      (error) => answer(JSON.stringify({ id, err: error instanceof Error ? error.message : String(error) })));
  });
})();
)JS";

std::string filled(std::string_view script, std::string_view mark, std::string_view value) {
  std::string text(script);
  text.replace(text.find(mark), mark.size(), value);
  return text;
}

}  // namespace

std::string page_world_script(const std::string& secret) {
  return filled(kPageWorld, "@SECRET@", secret);
}

std::string bridge_world_script() {
  return filled(kRelayWorld, "@HANDLER@", kBridgeHandler);
}

std::string event_batch_script(const json& batch) {
  // JSON text is a valid script expression.
  return "window.__toviraDeliver(" + to_compact(batch) + ");";
}

}  // namespace tovira::app
