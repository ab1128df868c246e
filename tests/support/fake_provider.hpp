#pragma once
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/json/json.hpp"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace tovira::test {

// What the fake answers on one method and path.
struct FakeReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string content_type = "text/event-stream";
  // Written one by one with chunked transfer encoding, each as it comes.
  std::vector<std::string> chunks{};
  // The chunks at these indexes wait before they are written, the first one
  // listed for the first release(), the next for the second, and so on.
  std::vector<std::size_t> hold_before{};
  // Drop the connection after the chunks instead of ending the body.
  bool cut_off = false;
};

// A request as the fake received it; header names in lower case.
struct SeenRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;
  std::string body;
};

// An OpenAI-compatible provider on 127.0.0.1 (any free port), answering the
// replies it was given and remembering every request. Unknown paths get 404.
class FakeProvider {
 public:
  FakeProvider();
  ~FakeProvider();
  FakeProvider(const FakeProvider&) = delete;
  FakeProvider& operator=(const FakeProvider&) = delete;

  // "http://127.0.0.1:PORT/"
  std::string url() const;
  void reply(const std::string& method, const std::string& path, FakeReply reply);
  // Lets the next held chunk go.
  void release();
  std::vector<SeenRequest> requests() const;

 private:
  void serve(const std::string& method, const httplib::Request& request,
             httplib::Response& response);
  void wait_for_release(int count);

  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable released_changed_;
  int releases_ = 0;
  std::map<std::pair<std::string, std::string>, FakeReply> replies_;
  std::vector<SeenRequest> seen_;
};

// One server-sent event carrying JSON: "data: {...}\n\n".
std::string sse_event(const json& data);
// A chat-completions stream chunk as OpenAI-compatible providers send it.
json chat_chunk(const std::string& content);
// The closing chunk with token usage and no delta text.
json usage_chunk(int prompt_tokens, int completion_tokens);

}  // namespace tovira::test
