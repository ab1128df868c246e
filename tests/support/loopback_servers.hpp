#pragma once
#include <sys/types.h>

#include <string>

#include "support/temp_dir.hpp"

namespace tovira::test {

// A loopback port where nothing listens: bound once to be free, then released.
int closed_port();

// A loopback port that accepts connections (the kernel completes them) but
// never answers a byte: a server that hangs.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// An HTTPS server on loopback (openssl s_server) whose certificate is
// self-signed, so a client that checks certificates refuses it.
class SelfSignedTlsServer {
 public:
  SelfSignedTlsServer();
  ~SelfSignedTlsServer();
  SelfSignedTlsServer(const SelfSignedTlsServer&) = delete;
  SelfSignedTlsServer& operator=(const SelfSignedTlsServer&) = delete;
  // "https://127.0.0.1:PORT/"
  std::string url() const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace tovira::test
