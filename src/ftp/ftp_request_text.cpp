#include "ftp/ftp_request_text.h"

#include <algorithm>

namespace kestrava {

namespace {

bool IsDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsValidPort(const std::string& text) {
  if (!IsDigits(text) || text.size() > 5) return false;
  const int port = std::stoi(text);
  return port >= 1 && port <= 65535;
}

}  // namespace

bool HasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

std::optional<std::string> FtpServerUrl(const std::string& server) {
  if (server.empty() || HasControlCharacter(server)) return std::nullopt;
  if (server.find_first_of(" /?#@\\") != std::string::npos) return std::nullopt;

  std::string host = server;
  std::string port;
  if (server.front() == '[') {  // bracketed IPv6 literal, optionally with a port
    const auto close = server.find(']');
    if (close == std::string::npos || close == 1) return std::nullopt;
    host = server.substr(0, close + 1);
    const std::string rest = server.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
      if (!IsValidPort(port)) return std::nullopt;
    }
  } else if (std::count(server.begin(), server.end(), ':') > 1) {  // bare IPv6 literal: no port possible
    if (server.find_first_of("[]") != std::string::npos) return std::nullopt;
    host = "[" + server + "]";
  } else if (const auto colon = server.find(':'); colon != std::string::npos) {
    host = server.substr(0, colon);
    port = server.substr(colon + 1);
    if (host.empty() || !IsValidPort(port)) return std::nullopt;
  }
  if (host.find_first_of("[]") != std::string::npos && host.front() != '[') return std::nullopt;
  return "ftp://" + host + (port.empty() ? "" : ":" + port) + "/";
}

std::string EscapeUrlSegment(const std::string& segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(segment.size() * 3);
  for (const unsigned char c : segment) {
    // Explicit ranges: std::isalnum would follow the program's locale for bytes above 0x7F.
    const bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '~' || c == '-';
    if (plain) {
      escaped += static_cast<char>(c);
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 0x0F];
    }
  }
  return escaped;
}

}  // namespace kestrava
