#pragma once
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/json/json.hpp"

namespace tovira::test {

// A remote tool server on loopback speaking the HTTP transport as a script
// says: answers as JSON or as event streams, a session id that it can
// forget, a GET stream that ends after its first event, and tools that
// break the rules in the ways the tests name. It records every request.
class RemoteMcpServer {
 public:
  struct Seen {
    std::string method;  // HTTP method
    std::string rpc;     // the JSON-RPC method, when the body had one
    std::string body;
    httplib::Headers headers;
    std::chrono::steady_clock::time_point at;

    std::string header(const std::string& name) const {
      auto it = headers.find(name);
      return it == headers.end() ? std::string() : it->second;
    }
    bool has(const std::string& name) const { return headers.count(name) > 0; }
  };

  bool events = false;      // answer requests with event streams
  bool get_stream = false;  // offer the GET stream (else 405)
  long get_retry_ms = 300;

  RemoteMcpServer() {
    server_.Post("/mcp", [this](const httplib::Request& q, httplib::Response& r) { post(q, r); });
    server_.Get("/mcp", [this](const httplib::Request& q, httplib::Response& r) { get(q, r); });
    server_.Delete("/mcp", [this](const httplib::Request& q, httplib::Response& r) {
      record(q, "");
      r.status = 200;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~RemoteMcpServer() {
    stopping_ = true;
    server_.stop();
    thread_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mcp"; }
  // Forgets every session: requests carrying one now get 404.
  void expire() {
    std::lock_guard lock(mutex_);
    session_ = "sesion-" + std::to_string(++sessions_);
  }
  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // When the first GET stream ended.
  std::chrono::steady_clock::time_point get_closed_at() const {
    std::lock_guard lock(mutex_);
    return get_closed_at_;
  }

 private:
  void record(const httplib::Request& q, const std::string& rpc) {
    std::lock_guard lock(mutex_);
    seen_.push_back({q.method, rpc, q.body, q.headers, std::chrono::steady_clock::now()});
  }

  void post(const httplib::Request& q, httplib::Response& r) {
    json message = json::parse(q.body, nullptr, false);
    std::string rpc = message.is_object() ? message.value("method", "") : "";
    record(q, rpc);
    std::string session;
    {
      std::lock_guard lock(mutex_);
      session = session_;
    }
    if (rpc == "initialize") {
      r.set_header("Mcp-Session-Id", session);
    } else if (q.get_header_value("Mcp-Session-Id") != session) {
      r.status = 404;
      return;
    }
    if (!message.contains("id") || rpc.empty()) {  // a notification, or an answer to our ping
      r.status = 202;
      return;
    }
    if (rpc == "tools/call") return call(message, r);
    answer(r, result(message));
  }

  json result(const json& message) const {
    const std::string rpc = message["method"];
    json result = json::object();
    if (rpc == "initialize") {
      result = {{"protocolVersion", message["params"]["protocolVersion"]},
                {"capabilities", {{"tools", {{"listChanged", true}}}}},
                {"serverInfo", {{"name", "remoto"}, {"version", "1"}}}};
    } else if (rpc == "tools/list") {
      result["tools"] = json::array();
      for (const char* name : {"eco", "html", "tipo", "sin_fin", "enorme", "profundo", "estado500",
                               "prohibido", "cortado"})
        result["tools"].push_back({{"name", name}, {"inputSchema", {{"type", "object"}}}});
    }
    return {{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", result}};
  }

  void answer(httplib::Response& r, const json& message) {
    if (!events) return r.set_content(message.dump(), "application/json");
    r.set_content("id: p1\ndata:\n\nevent: message\nid: p2\ndata: " + message.dump() + "\n\n",
                  "text/event-stream");
  }

  void call(const json& message, httplib::Response& r) {
    const std::string tool = message["params"]["name"];
    json text = {{"type", "text"}, {"text", message["params"]["arguments"].dump()}};
    json ok = {{"jsonrpc", "2.0"},
               {"id", message["id"]},
               {"result", {{"content", json::array({text})}, {"isError", false}}}};
    if (tool == "eco") return answer(r, ok);
    if (tool == "html") return r.set_content("<html><body>Portal</body></html>", "text/html");
    if (tool == "tipo") return r.set_content(ok.dump(), "text/plain");
    if (tool == "estado500" || tool == "prohibido") {
      r.status = tool == "prohibido" ? 401 : 500;
      return r.set_content("fallo", "text/plain");
    }
    if (tool == "enorme") {
      ok["result"]["content"][0]["text"] = std::string(17u << 20, 'x');
      return r.set_content(ok.dump(), "application/json");
    }
    if (tool == "profundo") {
      std::string deep = std::string(100000, '[') + std::string(100000, ']');
      return r.set_content(R"({"jsonrpc":"2.0","id":)" + message["id"].dump() +
                               R"(,"result":{"content":)" + deep + "}}",
                           "application/json");
    }
    if (tool == "cortado") {
      // Names its event, then the connection breaks off; the answer waits
      // for the GET that resumes from that event.
      {
        std::lock_guard lock(mutex_);
        cut_answer_ = ok.dump();
      }
      r.set_chunked_content_provider("text/event-stream", [](size_t, httplib::DataSink& sink) {
        sink.write("id: c1\nretry: 100\ndata:\n\n", 26);
        return false;
      });
      return;
    }
    // sin_fin: a stream that keeps talking and never answers.
    r.set_chunked_content_provider("text/event-stream", [this](size_t, httplib::DataSink& sink) {
      while (!stopping_ && sink.is_writable()) {
        if (!sink.write(": espera\n\n", 10)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      return false;
    });
  }

  // The first GET stream names its event and a delay, pings the client,
  // says the tool list changed and ends; later ones stay open, quiet, until
  // the client goes.
  void get(const httplib::Request& q, httplib::Response& r) {
    record(q, "");
    if (q.get_header_value("Last-Event-ID") == "c1") {
      std::lock_guard lock(mutex_);
      return r.set_content("id: c2\ndata: " + cut_answer_ + "\n\n", "text/event-stream");
    }
    if (!get_stream) {
      r.status = 405;
      return;
    }
    bool first = ++gets_ == 1;
    std::string head = "id: g1\nretry: " + std::to_string(get_retry_ms) +
                       "\ndata:\n\n"
                       R"(data: {"jsonrpc":"2.0","id":"srv-1","method":"ping"})"
                       "\n\nid: g2\ndata: "
                       R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})"
                       "\n\n";
    r.set_chunked_content_provider("text/event-stream",
                                   [this, first, head](size_t offset, httplib::DataSink& sink) {
                                     if (offset == 0 && first) {
                                       sink.write(head.data(), head.size());
                                       {
                                         std::lock_guard lock(mutex_);
                                         get_closed_at_ = std::chrono::steady_clock::now();
                                       }
                                       sink.done();
                                       return true;
                                     }
                                     while (!stopping_ && sink.is_writable()) {
                                       if (!sink.write(": nada\n\n", 8)) return false;
                                       std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                     }
                                     return false;
                                   });
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> gets_{0};
  mutable std::mutex mutex_;
  std::string session_ = "sesion-0";
  int sessions_ = 0;
  std::vector<Seen> seen_;
  std::string cut_answer_;
  std::chrono::steady_clock::time_point get_closed_at_;
};

}  // namespace tovira::test
