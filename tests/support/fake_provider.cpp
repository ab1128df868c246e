/*
 * Runs an HTTP server on a loopback port in a thread of its own, which plays back replies set by
 * the test and records what it was asked. The server thread enters through serve, which logs the
 * request, looks up a reply by method and path and streams its chunks; the test thread calls
 * reply, release and requests. mutex_ guards the state both sides touch: replies_, seen_ and
 * releases_. The free functions at the end build event text to use as chunks.
 */
#include "support/fake_provider.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace tovira::test {
namespace {

std::string lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for bytes above 0x7F.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

FakeProvider::FakeProvider() : server_(std::make_unique<httplib::Server>()) {
  auto handler = [this](const std::string& method) {
    return [this, method](const httplib::Request& request, httplib::Response& response) {
      serve(method, request, response);
    };
  };
  // The pattern matches every path, so unknown ones also reach serve and are recorded before they
  // get their 404.
  server_->Get(".*", handler("GET"));
  server_->Post(".*", handler("POST"));
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake provider could not bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeProvider::~FakeProvider() {
  {
    std::lock_guard lock(mutex_);
    // This must come before stop and join: a server thread still parked in wait_for_release would
    // otherwise delay the join until its timeout.
    releases_ = 1 << 30;  // nothing waits any longer
  }
  released_changed_.notify_all();
  server_->stop();
  thread_.join();
}

std::string FakeProvider::url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

void FakeProvider::reply(const std::string& method, const std::string& path, FakeReply reply) {
  std::lock_guard lock(mutex_);
  replies_[{method, path}] = std::move(reply);
}

void FakeProvider::release() {
  {
    std::lock_guard lock(mutex_);
    ++releases_;
  }
  released_changed_.notify_all();
}

std::vector<SeenRequest> FakeProvider::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

// releases_ only grows, so a release made before the chunk is reached counts as well and the wait
// ends at once.
void FakeProvider::wait_for_release(int count) {
  std::unique_lock lock(mutex_);
  // A safety net so that a broken test cannot hang the server for ever.
  released_changed_.wait_for(lock, std::chrono::seconds(30), [&] { return releases_ >= count; });
}

void FakeProvider::serve(const std::string& method, const httplib::Request& request,
                         httplib::Response& response) {
  SeenRequest seen{method, request.path, {}, request.body};
  for (const auto& [name, value] : request.headers) seen.headers[lower(name)] = value;
  FakeReply reply;
  {
    std::lock_guard lock(mutex_);
    seen_.push_back(seen);
    auto it = replies_.find({method, request.path});
    if (it == replies_.end()) {
      response.status = 404;
      response.set_content(R"({"error":{"message":"not found"}})", "application/json");
      return;
    }
    // The reply is copied so that the lock is free again before streaming starts; wait_for_release
    // locks the same mutex.
    reply = it->second;
  }
  response.status = reply.status;
  for (const auto& [name, value] : reply.headers) response.set_header(name, value);
  // The provider runs after serve has returned, so it captures its own copy of the reply.
  response.set_chunked_content_provider(
      reply.content_type, [this, reply](size_t, httplib::DataSink& sink) {
        // Counts the holds met in this response, in chunk order. With hold_before {1, 3}, chunk 1
        // waits for releases_ >= 1 and chunk 3 for releases_ >= 2.
        int held = 0;
        for (size_t i = 0; i < reply.chunks.size(); ++i) {
          const auto& holds = reply.hold_before;
          if (std::find(holds.begin(), holds.end(), i) != holds.end()) wait_for_release(++held);
          const std::string& chunk = reply.chunks[i];
          // Empty chunks are skipped because a zero-length chunk marks the end of a chunked body.
          if (!chunk.empty() && !sink.write(chunk.data(), chunk.size())) return false;
        }
        // Returning false without sink.done() leaves out the end mark, so the client sees a broken
        // body.
        if (reply.cut_off) return false;
        sink.done();
        return true;
      });
}

std::string sse_event(const json& data) {
  return "data: " + to_compact(data) + "\n\n";
}

json chat_chunk(const std::string& content) {
  return json{{"id", "chatcmpl-7f3a"},
              {"object", "chat.completion.chunk"},
              {"created", 1718000000},
              {"model", "llama-3.1-8b-instant"},
              {"choices", json::array({json{{"index", 0},
                                            {"delta", json{{"content", content}}},
                                            {"logprobs", nullptr},
                                            {"finish_reason", nullptr}}})}};
}

json usage_chunk(int prompt_tokens, int completion_tokens) {
  return json{
      {"id", "chatcmpl-7f3a"},
      {"object", "chat.completion.chunk"},
      {"created", 1718000000},
      {"model", "llama-3.1-8b-instant"},
      {"choices",
       json::array({json{{"index", 0}, {"delta", json::object()}, {"finish_reason", "stop"}}})},
      {"usage", json{{"prompt_tokens", prompt_tokens},
                     {"completion_tokens", completion_tokens},
                     {"total_tokens", prompt_tokens + completion_tokens}}}};
}

}  // namespace tovira::test
