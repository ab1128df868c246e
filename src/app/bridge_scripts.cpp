/*
 * Produces the two pieces of JavaScript that join the page to the host. The first defines
 * window.bridge, whose invoke posts a call and whose listen registers callbacks, and a hidden
 * delivery function; the second calls that function with a batch of events. The first must
 * therefore have run in the page before any batch is evaluated. Rejected calls and stream errors
 * pass through the same failure function, so the page sees both in one form.
 */
#include "app/bridge_scripts.hpp"

#include <string_view>

#include "app/page_scheme.hpp"

namespace tovira::app {
namespace {

// A call is a request of the page's own origin, so only the page can read
// its answer; the secret keeps anything else from having it run at all.
constexpr std::string_view kPageWorld = R"JS((() => {
  "use strict";
  const SECRET = "@SECRET@";
  const CALLS = "@CALLS@";
  const post = window.fetch.bind(window);
  const listeners = new Map();
  const message = (error) => String(error && error.message ? error.message : error);
  // Half of a surrogate pair (a cut emoji) would make the whole call invalid
  // JSON for the host; it goes as U+FFFD instead, and the call goes through.
  const whole = (key, value) =>
    (typeof value === "string" && value.toWellFormed ? value.toWellFormed() : value);

  // A failure of a known kind rejects with its text as a String object that
  // carries the kind (and the HTTP status): it reads as the same text in a
  // template, String() or a toast, and the page can still say it plainly.
  // Without a kind the rejection is the plain text, as it always was.
  function failure(answer) {
    if (typeof answer.kind !== "string") return answer.err;
    const text = new String(answer.err);
    text.kind = answer.kind;
    if (typeof answer.status === "number") text.status = answer.status;
    return text;
  }

  function invoke(cmd, args) {
    let body;
    try {
      body = JSON.stringify({ secret: SECRET, cmd: String(cmd), args: args ?? {} }, whole);
    } catch (error) {
      return Promise.reject(message(error));
    }
    return post(CALLS, { method: "POST", body, cache: "no-store" })
      .then((response) => response.json())
      .then((answer) => ("err" in answer ? Promise.reject(failure(answer)) : answer.ok),
            (error) => Promise.reject(message(error)));
  }

  function listen(event, callback) {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    const entry = { callback };
    listeners.get(name).add(entry);
    return Promise.resolve(() => { listeners.get(name).delete(entry); });
  }

  // A stream's error of a known kind reaches the page as a rejection does.
  function withKind(payload) {
    if (payload && typeof payload.kind === "string" && typeof payload.error === "string")
      payload.error = failure({ err: payload.error, kind: payload.kind, status: payload.status });
    return payload;
  }

  function deliver(batch) {
    for (const [name, raw] of batch) {
      const payload = withKind(raw);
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

// Replaces the first occurrence of mark only. The mark must be there: if find returns npos,
// replace throws std::out_of_range. The value goes in unescaped, between double quotes in the
// script, so it must hold no quote, backslash or line break.
std::string filled(std::string_view script, std::string_view mark, std::string_view value) {
  std::string text(script);
  text.replace(text.find(mark), mark.size(), value);
  return text;
}

}  // namespace

std::string page_world_script(const std::string& secret) {
  std::string calls(kAppOriginName);
  calls += kCallPath;
  // The secret goes in first, so the search for the second mark also runs over it; a secret
  // containing "@CALLS@" would be altered.
  return filled(filled(kPageWorld, "@SECRET@", secret), "@CALLS@", calls);
}

// A batch of [["stream",{"id":"f"}]] becomes window.__toviraDeliver([["stream",{"id":"f"}]]); with
// the pairs delivered in the batch's order.
std::string event_batch_script(const json& batch) {
  // JSON text is a valid script expression.
  return "window.__toviraDeliver(" + to_compact(batch) + ");";
}

}  // namespace tovira::app
