/*
 * Provides loopback endpoints that fail a client in different ways: a port that refuses, a server
 * that never answers and a TLS server with a self-signed certificate. All three get their port
 * from bound_socket, which lets the kernel choose it. The TLS server is a child openssl process
 * whose key and certificate live in the object's temporary folder, and it is stopped when the
 * object goes.
 */
#include "support/loopback_servers.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/process.hpp"

extern char** environ;

namespace tovira::test {
namespace {

// A socket bound to a free loopback port; the port is written to `port`.
int bound_socket(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address leaves the port at 0, which asks the kernel for a free one; getsockname
  // then reads back which it chose.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("no free loopback port");
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return fd;
}

bool accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

}  // namespace

int closed_port() {
  int port = 0;
  close(bound_socket(port));
  return port;
}

SilentServer::SilentServer() {
  fd_ = bound_socket(port_);
  // accept is never called, so connections stay in the kernel's queue; 16 is the requested length
  // of that queue.
  listen(fd_, 16);
}

SilentServer::~SilentServer() {
  close(fd_);
}

SelfSignedTlsServer::SelfSignedTlsServer() {
  std::string key = (dir_ / "clave.pem").string();
  std::string cert = (dir_ / "cert.pem").string();
  // -nodes leaves the key unencrypted and -subj supplies the name, so openssl has nothing to
  // prompt for.
  auto made =
      platform::run_program("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                        key, "-out", cert, "-subj", "/CN=localhost", "-days", "1"});
  if (made.exit_code != 0) throw std::runtime_error("openssl req: " + made.err);
  port_ = closed_port();
  std::vector<std::string> args{
      "openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port_), "-cert", cert, "-key",
      key,       "-www",     "-quiet"};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay unchanged until the spawn call has
  // returned.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // posix_spawnp returns the error number itself, with 0 for success.
  int failed = posix_spawnp(&pid_, "openssl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("openssl s_server did not start");
  // The child needs time to start listening, so this probes up to 100 times, 50 ms apart (about
  // five seconds), and stops at the first connection accepted.
  for (int i = 0; i < 100 && !accepts(port_); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

SelfSignedTlsServer::~SelfSignedTlsServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Reaps the child so that no zombie remains. dir_ is destroyed after this body, so the key files
  // outlast the server.
  waitpid(pid_, nullptr, 0);
}

std::string SelfSignedTlsServer::url() const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/";
}

}  // namespace tovira::test
