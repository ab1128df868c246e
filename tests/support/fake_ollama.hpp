#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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

// A stand-in for the local Ollama server, listening on 127.0.0.1 at a free
// port. Out of the box it answers the endpoints the program uses in Ollama's
// own formats, from a small model list:
//   GET /api/tags, GET /api/ps, POST /api/show, POST /api/generate (load with
//   keep_alive, unload with keep_alive 0), POST /api/chat (NDJSON records with
//   `message` and `done`, or one object when `stream` is false), POST /api/pull
//   (NDJSON status records), DELETE /api/delete.
// Unknown models get a status 404 with a JSON body {"error": "..."}, unknown
// paths Ollama's plain "404 page not found".
//
// Any method and path can be scripted instead (script()), byte for byte:
// status, content type, the body as raw pieces sent one at a time (so a
// record can be cut anywhere), pauses between pieces, points where the server
// stays silent until the test calls release(), and a connection dropped
// mid-body. Every request is recorded (requests(), wait_requests()).
class FakeOllama {
 public:
  struct Reply {
    int status = 200;
    std::string content_type = "application/json; charset=utf-8";
    std::vector<std::string> pieces;   // the body, piece by piece, exactly as sent
    bool chunked = false;              // chunked transfer, as Ollama streams; else Content-Length
    std::chrono::milliseconds gap{0};  // pause before every piece after the first
    std::set<size_t> holds;            // before piece i, wait for one release()
    bool hold_head = false;            // wait for one release() before answering at all
    bool cut = false;                  // drop the connection after the pieces, body unfinished
  };

  // Ready-made replies.
  static Reply json_reply(const json& value, int status = 200);
  static Reply error_reply(int status, const std::string& message);  // {"error": message}
  static Reply raw_reply(int status, std::string body, std::string content_type = "text/plain");
  // Chunked NDJSON, one piece per record, each ended by its line feed.
  static Reply ndjson_reply(const std::vector<json>& records);

  // The records Ollama streams for a chat reply made of these pieces of
  // text, the last one `done` with its counters.
  static std::vector<json> chat_records(const std::string& model,
                                        const std::vector<std::string>& pieces);
  // The status records of a pull of one layer of `total` bytes.
  static std::vector<json> pull_records(const std::string& digest, std::uint64_t total);

  struct Model {
    std::string name;
    std::uint64_t size = 0;  // bytes
    std::string digest;
    std::string family = "llama";
    std::string parameter_size = "8.0B";
    std::uint64_t context_length = 8192;
    std::uint64_t block_count = 32;
    std::uint64_t head_count = 32;
    std::uint64_t head_count_kv = 8;
    std::uint64_t embedding_length = 4096;
    std::vector<std::string> capabilities{"completion"};
  };

  struct Request {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Case-insensitive look-up of a header.
    std::optional<std::string> header(const std::string& name) const;
  };

  FakeOllama();
  ~FakeOllama();
  FakeOllama(const FakeOllama&) = delete;
  FakeOllama& operator=(const FakeOllama&) = delete;

  // "http://127.0.0.1:PORT"
  std::string url() const;
  int port() const { return port_; }

  // Every later request with this method and path gets this reply.
  void script(const std::string& method, const std::string& path, Reply reply);
  // The models the default endpoints know (initially two).
  void set_models(std::vector<Model> models);
  // The text pieces of the default chat reply.
  void set_chat_reply(std::vector<std::string> pieces);
  // Lets `count` waiting holds go on (holds use them up one each, in any
  // reply; a release with nobody waiting is kept for the next hold).
  void release(int count = 1);

  std::vector<Request> requests() const;
  // Waits until at least n requests have arrived; false if they do not
  // within the timeout.
  bool wait_requests(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  void handle(const httplib::Request& request, httplib::Response& response);
  std::optional<Reply> scripted(const std::string& method, const std::string& path) const;
  Reply default_reply(const std::string& method, const std::string& path, const json& body);
  Reply show_reply(const Model& model) const;
  Reply chat_reply(const Model& model, const json& body) const;
  Reply pull_reply(const json& body);
  void send(const Reply& reply, httplib::Response& response);
  // Waits for one release; false when the server is shutting down.
  bool wait_release();

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  int releases_ = 0;
  std::vector<Request> requests_;
  std::map<std::pair<std::string, std::string>, Reply> scripts_;
  std::vector<Model> models_;
  std::set<std::string> loaded_;
  std::vector<std::string> chat_pieces_;
};

}  // namespace tovira::test
