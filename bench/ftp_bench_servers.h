#pragma once
// The servers the FTP benchmarks run against: vsftpd when it can run here (a C server, so the client
// side shows), and pyftpdlib always.
#include <memory>
#include <string>
#include <vector>

#include "support/ftp_server.h"

namespace kestrava::bench {

// Servers named on the command line ("pyftpdlib", "vsftpd"); without a name every one that can run.
inline std::vector<std::string> ChosenServers(int argc, char** argv) {
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "pyftpdlib" || arg == "vsftpd") names.push_back(arg);
  }
  if (names.empty()) {
    if (!test::TestVsftpdServer::UnavailableReason()) names.push_back("vsftpd");
    names.push_back("pyftpdlib");
  }
  return names;
}

inline std::unique_ptr<test::LiveFtpServer> StartServer(const std::string& name) {
  if (name == "vsftpd") return std::make_unique<test::TestVsftpdServer>();
  return std::make_unique<test::TestFtpServer>();
}

}  // namespace kestrava::bench
