#pragma once
#include <chrono>
#include <string>

namespace kestrava::test {

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0, then released), for servers
// that must be told their port.
int FreeTcpPort();

// Connections the server side at 127.0.0.1:port still holds open (read from /proc/net/tcp: local port
// = port, state ESTABLISHED or CLOSE_WAIT). A client that closes its connection makes the count drop
// as soon as the server has noticed; one that leaks it keeps it up.
int OpenServerConnections(int port);

// Waits (up to `limit`) until OpenServerConnections(port) is 0 and returns the last count seen.
int WaitForNoServerConnections(int port, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Connects to 127.0.0.1:port and returns the first line the server sends (the FTP greeting), or ""
// when nothing comes within `limit`.
std::string ReadGreeting(int port, std::chrono::milliseconds limit);

// True when something listens on 127.0.0.1:port (the connection is closed at once, unused).
bool AcceptsConnections(int port);

// A socket on 127.0.0.1 that accepts connections (the kernel completes the handshake) and never
// says a word: the model of a hung server.
class SilentTcpServer {
 public:
  SilentTcpServer();
  ~SilentTcpServer();
  SilentTcpServer(const SilentTcpServer&) = delete;
  SilentTcpServer& operator=(const SilentTcpServer&) = delete;

  int Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace kestrava::test
