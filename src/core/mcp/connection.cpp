/*
 * Keeps one configured MCP server running: opens a peer over a child process or HTTP, agrees on a
 * protocol version, loads the tool list, then carries calls and pings. Peer callbacks change the
 * state or wake a background thread that lists the tools again, and each state change goes out as
 * an event. start_mutex_ lets one start or stop run at a time and is taken before mutex_, which
 * guards the fields shared with callbacks, refresher and readers. mutex_ is not held while a
 * request waits for its answer.
 */
#include "core/mcp/connection.hpp"

#include <algorithm>
#include <utility>

#include "core/host/command_error.hpp"
#include "core/mcp/header_secrets.hpp"
#include "core/mcp/http_transport.hpp"
#include "core/mcp/status_texts.hpp"
#include "core/mcp/stdio_transport.hpp"
#include "core/mcp/tool_shapes.hpp"
#include "platform/identity.hpp"

namespace tovira::mcp {
namespace {

const std::string kStatusEvent = "mcp";

// Compares JSON with text, so a missing (null) or numeric version matches nothing and is refused.
bool supported_version(const json& version) {
  return std::any_of(std::begin(kProtocolVersions), std::end(kProtocolVersions),
                     [&](const char* v) { return version == v; });
}

}  // namespace

Connection::Connection(ServerConfig config, EventSink* events, std::shared_ptr<KeyStore> keys)
    : config_(std::move(config)), events_(events), keys_(std::move(keys)) {}

// The peer's callbacks and the refresher thread hold `this`, so both must be finished before the
// members go.
Connection::~Connection() {
  stop();
}

// Returns a shared reference, so the peer outlives a stop that happens during the request. While
// starting, message_ is empty and the caller gets kStoppedReason.
std::shared_ptr<Peer> Connection::live_peer() const {
  std::lock_guard lock(mutex_);
  if (!peer_ || state_ != "connected") throw CommandError(message_.value_or(kStoppedReason));
  return peer_;
}

void Connection::ensure_started() {
  std::lock_guard start(start_mutex_);
  {
    std::lock_guard lock(mutex_);
    if (peer_ && state_ == "connected") return;
  }
  // A run that ended in error may have left its refresher thread. It must be joined here, because
  // start_peer assigns refresher_ and assigning over a joinable std::thread terminates the
  // process.
  stop_refresher();
  set_state("starting", std::nullopt);
  try {
    start_peer();
  } catch (const std::exception& e) {
    std::shared_ptr<Peer> failed;
    {
      std::lock_guard lock(mutex_);
      // Emptying peer_ makes status() and set_state() use output_, which is filled below once the
      // peer has closed.
      failed = std::move(peer_);
      stopping_ = true;  // the state below says why, not the close
    }
    if (failed) failed->close();
    {
      std::lock_guard lock(mutex_);
      if (failed) output_ = failed->transport().diagnostics();
    }
    set_state("error", e.what());
    // Keeps the failure kind when the cause carried one; other exceptions get an empty kind.
    const auto* known = dynamic_cast<const CommandError*>(&e);
    throw CommandError(e.what(), known ? known->kind() : FailureKind{});
  }
  set_state("connected", std::nullopt);
}

void Connection::start_peer() {
  auto peer = std::make_shared<Peer>(
      config_.name, make_transport(),
      PeerListener{[this](const std::string& method, const json&) { on_notification(method); },
                   [this](const std::string& reason) { on_closed(reason); }});
  std::shared_ptr<Peer> ended;  // an earlier run, let go outside the lock
  {
    std::lock_guard lock(mutex_);
    // Published before open() so that status() can show its diagnostics and a failed start can
    // find it to close it. Callers can't use it yet, as live_peer() also wants the state
    // "connected".
    ended = std::exchange(peer_, peer);
    stopping_ = false;
    // Cleared before the first listing: a change announced while that listing runs leaves the flag
    // set, and the new refresher lists again at once.
    stale_ = false;
  }
  ended.reset();
  try {
    peer->open();
  } catch (const std::exception& e) {
    throw CommandError(closed_text(config_.name, e.what()));
  }
  handshake(*peer);
  json tools = list_tools(*peer);
  {
    std::lock_guard lock(mutex_);
    tools_ = std::move(tools);
    // stop_refresher() left this true; a thread started without resetting it would return
    // immediately.
    refresher_done_ = false;
  }
  refresher_ = std::thread([this] { refresh_loop(); });
}

std::unique_ptr<Transport> Connection::make_transport() const {
  // An empty url selects the child process. Headers are read from the key store at each start, so
  // changed ones apply from the next start.
  if (config_.url.empty()) return std::make_unique<StdioTransport>(child_spec(config_));
  std::vector<SecureString> headers;
  if (keys_) headers = header_lines(*keys_, config_.name);
  return std::make_unique<HttpTransport>(config_.url, std::move(headers));
}

// Offers the first entry of kProtocolVersions but accepts whichever listed version the server
// answers. The transport learns it before the initialized notification and before listening
// starts.
void Connection::handshake(Peer& peer) {
  json params{{"protocolVersion", kProtocolVersions[0]},
              {"capabilities", json::object()},
              {"clientInfo", {{"name", identity::kProductName}, {"version", identity::kVersion}}}};
  RequestOptions options;
  options.timeout = config_.timeout;
  json answer = peer.request("initialize", std::move(params), options).value_or(json());
  json version = answer.is_object() ? answer.value("protocolVersion", json()) : json();
  if (!supported_version(version)) {
    throw CommandError("El servidor «" + config_.name +
                       "» habla una versión del protocolo que Tovira no admite: " +
                       (version.is_string() ? version.get<std::string>() : std::string("?")));
  }
  peer.transport().set_protocol_version(version.get<std::string>());
  peer.notify("notifications/initialized", nullptr);
  peer.transport().start_listening();
  std::lock_guard lock(mutex_);
  protocol_version_ = version.get<std::string>();
  server_info_ = answer.value("serverInfo", json());
}

json Connection::list_tools(Peer& peer) {
  json tools = json::array();
  json cursor;
  RequestOptions options;
  options.timeout = config_.timeout;
  // Both limits are checked before each page, so a server that returns a cursor forever still ends
  // the loop. A nextCursor of "p2" is sent back as {"cursor": "p2"}; anything but a string ends
  // the listing.
  for (size_t page = 0; page < kMaxToolPages && tools.size() < kMaxTools; ++page) {
    json params = cursor.is_string() ? json{{"cursor", cursor}} : json();
    json answer = peer.request("tools/list", std::move(params), options).value_or(json());
    add_tools(answer, tools);
    cursor = answer.is_object() ? answer.value("nextCursor", json()) : json();
    if (!cursor.is_string()) break;
  }
  return tools;
}

json Connection::tools() const {
  std::lock_guard lock(mutex_);
  return tools_;
}

std::optional<json> Connection::call(const std::string& tool, const json& arguments,
                                     const RequestOptions& options) {
  // Held from before the attempt so that its closing reason can still be read if another thread
  // replaces peer_ meanwhile.
  std::shared_ptr<Peer> peer = live_peer();
  try {
    return call_once(tool, arguments, options);
  } catch (const CommandError&) {
    // A remote server that forgot our session did not run the call: start
    // a new session and ask once more.
    if (peer->closed_reason() != kSessionExpiredReason) throw;
  }
  ensure_started();
  return call_once(tool, arguments, options);
}

std::optional<json> Connection::call_once(const std::string& tool, const json& arguments,
                                          const RequestOptions& options) {
  std::shared_ptr<Peer> peer = live_peer();
  json params{{"name", tool}, {"arguments", arguments.is_object() ? arguments : json::object()}};
  std::optional<json> result = peer->request("tools/call", std::move(params), options);
  // No result is not an error here: it is passed up, and mcp_call answers null.
  if (!result) return std::nullopt;
  json shaped = shape_call_result(*result);
  if (shaped.is_null()) {
    throw CommandError("El servidor «" + config_.name + "» dio un resultado que no es un objeto");
  }
  return shaped;
}

std::chrono::milliseconds Connection::ping() {
  std::shared_ptr<Peer> peer = live_peer();
  RequestOptions options;
  options.timeout = config_.timeout;
  auto began = std::chrono::steady_clock::now();
  // The answer's content is ignored; failure shows as an exception.
  peer->request("ping", nullptr, options);
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               began);
}

// Only raises a flag, leaving the requests to the refresher thread. Several notices before it
// wakes become one listing.
void Connection::on_notification(const std::string& method) {
  if (method != "notifications/tools/list_changed") return;
  std::lock_guard lock(mutex_);
  stale_ = true;
  wake_refresher_.notify_all();
}

void Connection::refresh_loop() {
  for (;;) {
    std::shared_ptr<Peer> peer;
    {
      std::unique_lock lock(mutex_);
      wake_refresher_.wait(lock, [this] { return stale_ || refresher_done_; });
      if (refresher_done_) return;
      // Lowered before listing, so a change arriving meanwhile causes another round instead of
      // being lost.
      stale_ = false;
      peer = peer_;
    }
    if (!peer) continue;  // stopping: the next wake ends the loop
    try {
      json tools = list_tools(*peer);
      std::lock_guard lock(mutex_);
      tools_ = std::move(tools);
    } catch (const std::exception&) {
      // tools_ keeps the previous list.
      continue;  // the connection is ending; its state says why
    }
    report();
  }
}

void Connection::stop_refresher() {
  {
    std::lock_guard lock(mutex_);
    refresher_done_ = true;
    wake_refresher_.notify_all();
  }
  // Joined without mutex_, which the refresher needs in order to see the flag and leave.
  if (refresher_.joinable()) refresher_.join();
}

void Connection::on_closed(const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    // Set by stop() and by a failed start, which record their own state; a close they caused must
    // not replace it with an error.
    if (stopping_) return;
  }
  set_state("error", closed_text(config_.name, reason));
}

// Waits for a start in progress. With no peer left, as after a failed start or an earlier stop, it
// returns without an event, so "error" and its message remain.
void Connection::stop() {
  std::lock_guard start(start_mutex_);
  std::shared_ptr<Peer> peer;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    peer = std::move(peer_);
  }
  stop_refresher();
  if (!peer) return;
  peer->close();
  {
    std::lock_guard lock(mutex_);
    output_ = peer->transport().diagnostics();
  }
  set_state("stopped", std::nullopt);
}

json Connection::status() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> output = peer_ ? peer_->transport().diagnostics() : output_;
  return json{{"name", config_.name},
              {"state", state_},
              {"message", message_ ? json(*message_) : json(nullptr)},
              {"tools", state_ == "connected" ? tools_.size() : 0},
              {"protocolVersion", protocol_version_.empty() ? json() : json(protocol_version_)},
              {"server", server_info_},
              {"output", output}};
}

void Connection::set_state(const std::string& state, std::optional<std::string> message) {
  {
    std::lock_guard lock(mutex_);
    state_ = state;
    message_ = std::move(message);
    // Saves what the server printed while its peer is still at hand.
    if (state == "error" && peer_) output_ = peer_->transport().diagnostics();
  }
  report();
}

// Call it without mutex_ held, since status() locks it.
void Connection::report() {
  if (!events_) return;
  try {
    events_->emit(kStatusEvent, status());
  } catch (...) {
    // A failure to deliver an event is ignored by every emitter.
  }
}

}  // namespace tovira::mcp
