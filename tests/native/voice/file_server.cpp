/*
 * Serves byte strings over HTTP on the loopback address from a thread of its own, in ways that let
 * tests try a normal, a chunked and a never-ending download. serve() fills a table that answer()
 * reads for each request, and both it and the request counts are guarded by one mutex, as the test
 * and the server's threads use them together. Bodies sent in pieces are produced after answer()
 * has returned, so they work on their own copy.
 */
#include "file_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>

namespace tovira::test {
namespace {

// The most that one chunk carries: a body of 150 KiB goes out as 64, 64 and 22 KiB.
constexpr size_t kPiece = 64 * 1024;

}  // namespace

FileServer::FileServer() {
  server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    answer(request, response);
  });
  // Binding before the thread starts means that port_ is set by the time url() can be called.
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() only reaches a server that is already listening.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FileServer::~FileServer() {
  // The flag must be raised before the join, since an endless response would otherwise go on
  // sending while the destructor waits.
  stopping_ = true;
  server_.stop();
  thread_.join();
}

void FileServer::serve(const std::string& path, std::string body, Mode mode) {
  std::lock_guard lock(mutex_);
  // Serving a path again replaces its body and mode for later requests; a response already under
  // way keeps what it had.
  entries_[path] = Entry{std::move(body), mode};
}

std::string FileServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int FileServer::requests(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = counts_.find(path);
  return it == counts_.end() ? 0 : it->second;
}

void FileServer::answer(const httplib::Request& request, httplib::Response& response) {
  std::lock_guard lock(mutex_);
  // Counted before the lookup, so requests that end in 404 are included.
  ++counts_[request.path];
  auto it = entries_.find(request.path);
  if (it == entries_.end()) {
    response.status = 404;
    response.set_content("no existe", "text/plain");
    return;
  }
  // Shared with the providers below, which run without the lock and may outlive this table entry.
  auto body = std::make_shared<std::string>(it->second.body);
  const char* type = "application/octet-stream";
  switch (it->second.mode) {
    case Mode::kWithLength:
      response.set_content(*body, type);
      return;
    case Mode::kChunked:
      response.set_chunked_content_provider(type, [body](size_t offset, httplib::DataSink& sink) {
        if (offset >= body->size()) {
          sink.done();
          return true;
        }
        // offset is what has been sent so far, so the last piece is just the remainder.
        size_t n = std::min(kPiece, body->size() - offset);
        return sink.write(body->data() + offset, n);
      });
      return;
    case Mode::kEndless:
      response.set_chunked_content_provider(
          type, [this, body](size_t offset, httplib::DataSink& sink) {
            // Returning false breaks the response off, the one way out of this mode from the
            // server's side.
            if (stopping_) return false;
            if (offset < body->size())
              return sink.write(body->data() + offset, body->size() - offset);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return sink.write(std::string(1024, 'z').data(), 1024);
          });
      return;
  }
}

// A port the system just handed out and that was then closed again.
std::string dead_url(const std::string& path) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  // The port stays 0, which asks the system to choose a free one; getsockname() then tells which
  // it was.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + path;
}

}  // namespace tovira::test
