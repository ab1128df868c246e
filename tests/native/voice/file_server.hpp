#pragma once
#include <httplib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace tovira::test {

// A loopback HTTP server for downloads. Paths not served answer 404.
class FileServer {
 public:
  enum class Mode {
    kWithLength,  // Content-Length announced
    kChunked,     // no length: chunked transfer
    kEndless,     // the body quickly, then a trickle that never ends
  };

  FileServer();
  ~FileServer();
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  void serve(const std::string& path, std::string body, Mode mode = Mode::kWithLength);
  std::string url(const std::string& path) const;
  // How many requests asked for this path.
  int requests(const std::string& path) const;

 private:
  struct Entry {
    std::string body;
    Mode mode;
  };
  void answer(const httplib::Request& request, httplib::Response& response);

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  std::map<std::string, int> counts_;
};

// A loopback address where nothing listens.
std::string dead_url(const std::string& path);

}  // namespace tovira::test
