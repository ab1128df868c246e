/*
 * Runs an HTTP server on its own thread and answers from scripts or from a small in-memory model
 * list. handle records a request, picks the scripted reply or else builds a default one, and
 * passes it to send, which delivers it whole or piece by piece. Requests, scripts, models and the
 * release counter are shared between the test's thread and the server's workers under mutex_, and
 * changed_ wakes whoever waits for a request, a release or the shutdown. Since the mutex is not
 * recursive, code that already holds it must not call the methods that lock it.
 */
#include "support/fake_ollama.hpp"

#include <httplib.h>
#include <strings.h>

#include <stdexcept>

namespace tovira::test {
namespace {

constexpr const char* kCreatedAt = "2024-05-01T10:00:00.000000Z";
constexpr const char* kNdjson = "application/x-ndjson";

json details_of(const FakeOllama::Model& model) {
  return json{{"format", "gguf"},
              {"family", model.family},
              {"families", json::array({model.family})},
              {"parameter_size", model.parameter_size},
              {"quantization_level", "Q4_K_M"}};
}

json tag_entry(const FakeOllama::Model& model) {
  return json{{"name", model.name}, {"model", model.name},    {"modified_at", kCreatedAt},
              {"size", model.size}, {"digest", model.digest}, {"details", details_of(model)}};
}

json model_info(const FakeOllama::Model& m) {
  const std::string& a = m.family;
  // Width of one attention head: 4096 / 32 gives 128, and 2560 / 32 gives 80. A head count of 0
  // divides by 1 instead.
  std::uint64_t head_size = m.embedding_length / (m.head_count ? m.head_count : 1);
  return json{{"general.architecture", a},
              {a + ".block_count", m.block_count},
              {a + ".context_length", m.context_length},
              {a + ".embedding_length", m.embedding_length},
              {a + ".attention.head_count", m.head_count},
              {a + ".attention.head_count_kv", m.head_count_kv},
              {a + ".attention.key_length", head_size},
              {a + ".attention.value_length", head_size}};
}

// Fields not set here keep the defaults of Model, so both models have 32 heads and the second one
// is of the "llama" family.
std::vector<FakeOllama::Model> initial_models() {
  FakeOllama::Model small;
  small.name = "qwen3:4b";
  small.size = 2'620'788'019;
  small.digest = "a383baf4993b1f6e3f2dd6f1d5e4d1e0a4f2b6c8d9e0f1a2b3c4d5e6f7a8b9c0";
  small.family = "qwen3";
  small.parameter_size = "4.0B";
  small.context_length = 40960;
  small.block_count = 36;
  small.head_count_kv = 8;
  small.embedding_length = 2560;
  small.capabilities = {"completion", "tools", "thinking"};
  FakeOllama::Model big;
  big.name = "llama3.1:8b";
  big.size = 4'920'753'328;
  big.digest = "46e0c10c039e019119339687c3c1757cc81b9da49709a3b3924863ba87ca666e";
  big.context_length = 131072;
  big.capabilities = {"completion", "tools"};
  return {small, big};
}

}  // namespace

FakeOllama::Reply FakeOllama::json_reply(const json& value, int status) {
  Reply reply;
  reply.status = status;
  // The body is a single piece, so a hold on piece 0 is the only one that can take effect.
  reply.pieces = {to_compact(value)};
  return reply;
}

FakeOllama::Reply FakeOllama::error_reply(int status, const std::string& message) {
  return json_reply(json{{"error", message}}, status);
}

FakeOllama::Reply FakeOllama::raw_reply(int status, std::string body, std::string content_type) {
  Reply reply;
  reply.status = status;
  reply.content_type = std::move(content_type);
  reply.pieces = {std::move(body)};
  return reply;
}

FakeOllama::Reply FakeOllama::ndjson_reply(const std::vector<json>& records) {
  Reply reply;
  reply.content_type = kNdjson;
  reply.chunked = true;
  // One piece per record makes the indexes in holds count records: a hold on 1 stops the stream
  // after the first line.
  for (const json& record : records) reply.pieces.push_back(to_compact(record) + "\n");
  return reply;
}

std::vector<json> FakeOllama::chat_records(const std::string& model,
                                           const std::vector<std::string>& pieces) {
  std::vector<json> records;
  for (const std::string& piece : pieces) {
    records.push_back(json{{"model", model},
                           {"created_at", kCreatedAt},
                           {"message", {{"role", "assistant"}, {"content", piece}}},
                           {"done", false}});
  }
  // The closing record has no text of its own. eval_count is the number of pieces, so three pieces
  // give four records and an eval_count of 3.
  records.push_back(json{{"model", model},
                         {"created_at", kCreatedAt},
                         {"message", {{"role", "assistant"}, {"content", ""}}},
                         {"done", true},
                         {"done_reason", "stop"},
                         {"total_duration", 912'000'000},
                         {"load_duration", 12'000'000},
                         {"prompt_eval_count", 26},
                         {"prompt_eval_duration", 130'000'000},
                         {"eval_count", pieces.size()},
                         {"eval_duration", 760'000'000}});
  return records;
}

std::vector<json> FakeOllama::pull_records(const std::string& digest, std::uint64_t total) {
  std::vector<json> records{json{{"status", "pulling manifest"}}};
  // A total of 1000000 gives completed values of 0, 500000 and 1000000; with the other statuses
  // that makes seven records. An odd total rounds the middle value down.
  for (std::uint64_t done : {std::uint64_t{0}, total / 2, total}) {
    records.push_back(json{{"status", "pulling " + digest.substr(0, 12)},
                           {"digest", "sha256:" + digest},
                           {"total", total},
                           {"completed", done}});
  }
  for (const char* status : {"verifying sha256 digest", "writing manifest", "success"}) {
    records.push_back(json{{"status", status}});
  }
  return records;
}

std::optional<std::string> FakeOllama::Request::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return std::nullopt;
}

FakeOllama::FakeOllama()
    : server_(std::make_unique<httplib::Server>()),
      models_(initial_models()),
      chat_pieces_{"Hola", ", ¿en qué ", "te ayudo?"} {
  // Streams held open by tests must not starve the other connections.
  server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  // One handler serves these four methods on every path, so the choice of reply is made in handle
  // and not by httplib's routing.
  auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    handle(request, response);
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Delete(".*", handler);
  server_->Put(".*", handler);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the fake Ollama server could not bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing to a server that is not running yet, so the
  // destructor could otherwise wait forever on the listening thread.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeOllama::~FakeOllama() {
  {
    std::lock_guard lock(mutex_);
    // The flag is set under the lock so that a hold cannot check it, miss the change and then
    // sleep through the notification. Holds must be woken before the join, because the listening
    // thread does not finish while a worker is still blocked in wait_release.
    stopping_ = true;
  }
  changed_.notify_all();
  server_->stop();
  thread_.join();
}

std::string FakeOllama::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void FakeOllama::script(const std::string& method, const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  // A second script for the same method and path replaces the first. Replies already being sent go
  // on unchanged, since they work from their own copy.
  scripts_[{method, path}] = std::move(reply);
}

void FakeOllama::set_models(std::vector<Model> models) {
  std::lock_guard lock(mutex_);
  models_ = std::move(models);
}

void FakeOllama::set_chat_reply(std::vector<std::string> pieces) {
  std::lock_guard lock(mutex_);
  chat_pieces_ = std::move(pieces);
}

void FakeOllama::release(int count) {
  {
    std::lock_guard lock(mutex_);
    // The count is kept even when nobody waits, so a test may release before the server reaches
    // the hold.
    releases_ += count;
  }
  changed_.notify_all();
}

// Each hold that wakes takes one release under the lock: with three holds waiting, release(2) lets
// two go on and the third sleeps again. A shutdown wins over releases still left, and then the
// caller gives up its reply.
bool FakeOllama::wait_release() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return stopping_ || releases_ > 0; });
  if (stopping_) return false;
  --releases_;
  return true;
}

std::vector<FakeOllama::Request> FakeOllama::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// n counts all requests since the server was created, not those since the last call, because the
// list is never cleared.
bool FakeOllama::wait_requests(size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

std::optional<FakeOllama::Reply> FakeOllama::scripted(const std::string& method,
                                                      const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = scripts_.find({method, path});
  if (it == scripts_.end()) return std::nullopt;
  // Gives a copy, so the lock is free again while the reply is sent; a hold needs that same lock
  // in wait_release.
  return it->second;
}

void FakeOllama::handle(const httplib::Request& request, httplib::Response& response) {
  Request seen{request.method, request.path, {}, request.body};
  for (const auto& [key, value] : request.headers) seen.headers.emplace_back(key, value);
  {
    std::lock_guard lock(mutex_);
    // Recorded before any hold, so wait_requests can see a request whose reply is still held back,
    // and the test can then release it.
    requests_.push_back(seen);
  }
  changed_.notify_all();
  std::optional<Reply> reply = scripted(request.method, request.path);
  if (!reply) {
    // A body that is not JSON gives a discarded value instead of an exception; the default replies
    // treat it as naming no model. A scripted reply skips this step and so leaves the model list
    // and the loaded set alone.
    json body = json::parse(request.body, nullptr, false);
    reply = default_reply(request.method, request.path, body);
  }
  if (reply->hold_head && !wait_release()) return;
  send(*reply, response);
}

void FakeOllama::send(const Reply& reply, httplib::Response& response) {
  response.status = reply.status;
  // Without any of these settings the pieces are joined and sent as an ordinary body, and the
  // splits between them are lost.
  bool paced = reply.chunked || reply.gap.count() > 0 || !reply.holds.empty() || reply.cut;
  if (!paced) {
    std::string body;
    for (const std::string& piece : reply.pieces) body += piece;
    response.set_content(body, reply.content_type.c_str());
    return;
  }
  // The position is shared through a pointer because httplib stores copies of the provider. The
  // reply is captured by value, since the provider still runs after send has returned.
  auto next = std::make_shared<size_t>(0);
  auto provider = [this, reply, next](size_t, httplib::DataSink& sink) {
    size_t i = (*next)++;
    // The call after the last piece ends the body: a cut reply fails here, which drops the
    // connection, and a complete one is marked done. A hold numbered past the last piece is
    // therefore never waited for.
    if (i == reply.pieces.size()) {
      if (reply.cut) return false;
      sink.done();
      return true;
    }
    // The gap comes before the hold, so a piece with both sleeps first and then waits for its
    // release.
    if (i > 0 && reply.gap.count() > 0) std::this_thread::sleep_for(reply.gap);
    if (reply.holds.count(i) && !wait_release()) return false;
    const std::string& piece = reply.pieces[i];
    // An empty piece sends nothing but still uses up its index, so it can carry a gap or a hold.
    return piece.empty() || sink.write(piece.data(), piece.size());
  };
  if (reply.chunked) {
    response.set_chunked_content_provider(reply.content_type.c_str(), provider);
  } else {
    // A cut body promises one byte more than it sends.
    size_t length = reply.cut ? 1 : 0;
    for (const std::string& piece : reply.pieces) length += piece.size();
    response.set_content_provider(
        length, reply.content_type.c_str(),
        [provider](size_t offset, size_t, httplib::DataSink& sink) mutable {
          return provider(offset, sink);
        });
  }
}

FakeOllama::Reply FakeOllama::default_reply(const std::string& method, const std::string& path,
                                            const json& body) {
  // Held for the whole choice, so one request sees and changes the models as a single step. The
  // show, chat and pull helpers rely on this lock and take none themselves.
  std::lock_guard lock(mutex_);
  if (method == "GET" && path == "/api/tags") {
    json models = json::array();
    for (const Model& model : models_) models.push_back(tag_entry(model));
    return json_reply(json{{"models", models}});
  }
  if (method == "GET" && path == "/api/ps") {
    json models = json::array();
    for (const Model& model : models_) {
      // Goes through the known models, so a loaded name that set_models has since dropped is not
      // listed.
      if (!loaded_.count(model.name)) continue;
      json entry = tag_entry(model);
      entry.erase("modified_at");
      entry["size_vram"] = model.size;
      entry["expires_at"] = "2099-01-01T00:00:00Z";
      models.push_back(entry);
    }
    return json_reply(json{{"models", models}});
  }
  // Handled before the model look-up, because a pull may name a model that is not in the list yet.
  if (method == "POST" && path == "/api/pull") return pull_reply(body);
  std::string model_name = body.is_object() ? body.value("model", std::string()) : std::string();
  const Model* model = nullptr;
  // There is no early exit, so if two models share a name the last one is used.
  for (const Model& candidate : models_) {
    if (candidate.name == model_name) model = &candidate;
  }
  if (method == "POST" && (path == "/api/show" || path == "/api/generate" || path == "/api/chat")) {
    // The branches below dereference model, so this check has to come before them.
    if (!model) return error_reply(404, "model '" + model_name + "' not found");
  }
  if (method == "POST" && path == "/api/show") return show_reply(*model);
  if (method == "POST" && path == "/api/chat") return chat_reply(*model, body);
  if (method == "POST" && path == "/api/generate") {
    // Only a keep_alive equal to 0 unloads; a missing one or another number loads. This endpoint
    // alone adds to loaded_, so a chat does not make a model appear in /api/ps.
    bool unload = body.contains("keep_alive") && body["keep_alive"] == 0;
    if (unload) loaded_.erase(model->name);
    if (!unload) loaded_.insert(model->name);
    return json_reply(json{{"model", model->name},
                           {"created_at", kCreatedAt},
                           {"response", ""},
                           {"done", true},
                           {"done_reason", unload ? "unload" : "load"}});
  }
  if (method == "DELETE" && path == "/api/delete") {
    if (!model) return error_reply(404, "model '" + model_name + "' not found");
    // Erasing leaves model pointing at a removed or moved element, so the next step uses the name
    // from the request.
    std::erase_if(models_, [&](const Model& m) { return m.name == model_name; });
    loaded_.erase(model_name);
    return raw_reply(200, "", "application/json; charset=utf-8");
  }
  return raw_reply(404, "404 page not found");
}

FakeOllama::Reply FakeOllama::show_reply(const Model& model) const {
  return json_reply(json{{"modelfile", "FROM " + model.name + "\n"},
                         {"parameters", "stop \"<|eot_id|>\""},
                         {"template", "{{ .Prompt }}"},
                         {"details", details_of(model)},
                         {"model_info", model_info(model)},
                         {"capabilities", model.capabilities},
                         {"modified_at", kCreatedAt}});
}

FakeOllama::Reply FakeOllama::chat_reply(const Model& model, const json& body) const {
  std::vector<json> records = chat_records(model.name, chat_pieces_);
  // Streaming is the default when the body does not say. Otherwise the closing record, with its
  // counters, is sent alone and carries the joined text of all pieces.
  if (body.value("stream", true)) return ndjson_reply(records);
  std::string content;
  for (const std::string& piece : chat_pieces_) content += piece;
  json whole = records.back();
  whole["message"]["content"] = content;
  return json_reply(whole);
}

FakeOllama::Reply FakeOllama::pull_reply(const json& body) {
  std::string name = body.is_object() ? body.value("model", std::string()) : std::string();
  // Also turns away a body that is not an object, which the stream look-up below depends on.
  if (name.empty()) return error_reply(400, "model is required");
  Model pulled;
  pulled.name = name;
  pulled.size = 1'000'000;
  pulled.digest = "2bada8a7450677000f678be90653b85d364de7db25eb5ea54136ada5f3933730";
  // Pulling a known name replaces its entry: the new one moves to the end of the list with the
  // size and digest set here and default values for the rest. The list changes before the first
  // status record is sent.
  std::erase_if(models_, [&](const Model& m) { return m.name == name; });
  models_.push_back(pulled);
  std::vector<json> records = pull_records(pulled.digest, pulled.size);
  // Without streaming only the final record is sent, the one with status "success".
  if (!body.value("stream", true)) return json_reply(records.back());
  return ndjson_reply(records);
}

}  // namespace tovira::test
