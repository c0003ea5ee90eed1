#pragma once
// Shared pieces of the tests against a live server: a local folder for the files to send and a
// client with the normal time limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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

// The names files were published under, one per STOR in order: the STOR's own name, or the RNTO
// name when the stored file was renamed right after (an upload under a temporary name).
inline std::vector<std::string> PublishedNames(const std::vector<std::string>& commands) {
  std::vector<std::string> names;
  for (size_t i = 0; i < commands.size(); ++i) {
    if (commands[i].rfind("STOR ", 0) != 0) continue;
    std::string name = commands[i].substr(5);
    for (size_t j = i + 1; j + 1 < commands.size() && commands[j].rfind("STOR ", 0) != 0; ++j) {
      if (commands[j] == "RNFR " + name && commands[j + 1].rfind("RNTO ", 0) == 0) {
        name = commands[j + 1].substr(5);
        break;
      }
    }
    names.push_back(name);
  }
  return names;
}

// True for the names our uploads use while the file is on its way.
inline bool IsTemporaryName(const std::string& name) {
  return name.rfind(".kestrava-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp";
}

// Every file below `root` whose name is a temporary one.
inline std::vector<std::string> TemporaryFilesBelow(const std::filesystem::path& root) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (IsTemporaryName(entry.path().filename().string())) found.push_back(entry.path().string());
  }
  return found;
}

inline FtpLogin WithoutFolderCreation(FtpLogin login) {
  login.createFolders = false;
  return login;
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
