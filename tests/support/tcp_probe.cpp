#include "support/tcp_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kestrava::test {

namespace {

int BoundLoopbackSocket(sockaddr_in& address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname then writes the chosen port back into address, in
  // network byte order.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("bind to 127.0.0.1:0 failed");
  }
  return fd;
}

// A missing table yields no lines and a count of zero. The port after the colon is hex, so 1F90 is
// 8080.
int CountInTable(const char* table, int port) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // header
  int count = 0;
  while (std::getline(in, line)) {
    // "  0: 0100007F:1F90 0100007F:C350 01 ..." -> local address, remote address, state
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const auto colon = local.rfind(':');
    // Lines without a colon in the local field are skipped.
    if (colon == std::string::npos) continue;
    const int localPort = std::stoi(local.substr(colon + 1), nullptr, 16);
    if (localPort == port && (state == "01" || state == "08")) ++count;  // ESTABLISHED, CLOSE_WAIT
  }
  return count;
}

}  // namespace

int FreeTcpPort() {
  sockaddr_in address{};
  const int fd = BoundLoopbackSocket(address);
  ::close(fd);
  // The socket is already closed, so the port is only known to be free at this moment.
  return ntohs(address.sin_port);
}

int OpenServerConnections(int port) {
  return CountInTable("/proc/net/tcp", port) + CountInTable("/proc/net/tcp6", port);
}

// Checks every 20 ms. Returns 0 as soon as no connections remain, or the last count once the
// deadline passes.
int WaitForNoServerConnections(int port, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int count = OpenServerConnections(port);
  while (count > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    count = OpenServerConnections(port);
  }
  return count;
}

// Reads until a newline arrives, the peer closes, or the limit passes, then returns the text
// before the first CR or LF. A refused connect, a timeout or text with no line end all give "".
std::string ReadGreeting(int port, std::chrono::milliseconds limit) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  std::string received;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (received.find('\n') == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd waitFor{fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&waitFor, 1, static_cast<int>(left.count())) <= 0) break;
      char chunk[256];
      const ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got <= 0) break;
      received.append(chunk, static_cast<size_t>(got));
    }
  }
  ::close(fd);
  const auto end = received.find_first_of("\r\n");
  return end == std::string::npos ? "" : received.substr(0, end);
}

// Only the TCP connect is tested; the socket is closed at once, without reading.
bool AcceptsConnections(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

SilentTcpServer::SilentTcpServer() {
  sockaddr_in address{};
  fd_ = BoundLoopbackSocket(address);
  // Never accept(): the kernel still completes the handshake for the backlog, so a client connects
  // and then waits for a greeting that never comes.
  if (::listen(fd_, 16) != 0) {
    ::close(fd_);
    throw std::runtime_error("listen failed");
  }
  // The port comes from the address that getsockname filled in.
  port_ = ntohs(address.sin_port);
}

SilentTcpServer::~SilentTcpServer() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace kestrava::test
