#pragma once
// Shared pieces of the tests against a live server: a local folder for the files to send and a
// client with the normal time limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ftp/curl_ftp_client.h"
#include "support/ftp_server.h"
#include "support/temp_dir.h"

namespace kestrava {

inline FtpLogin LoginFor(const test::LiveFtpServer& server, bool activeMode = false) {
  return FtpLogin{server.Address(), server.User(), server.Password(), activeMode};
}

// The commands from the first one whose verb is `verb` on, e.g. everything from "USER".
inline std::vector<std::string> CommandsWithVerb(const std::vector<std::string>& commands, const std::string& verb) {
  std::vector<std::string> found;
  std::copy_if(commands.begin(), commands.end(), std::back_inserter(found),
               [&](const std::string& line) { return line == verb || line.rfind(verb + " ", 0) == 0; });
  return found;
}

// Bytes 0..255 several times over, with CR, LF and CR LF among them: any conversion shows.
inline std::string AllByteValues(size_t rounds) {
  std::string bytes;
  for (size_t r = 0; r < rounds; ++r) {
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    bytes += "\r\n\n\r";
  }
  return bytes;
}

}  // namespace kestrava
