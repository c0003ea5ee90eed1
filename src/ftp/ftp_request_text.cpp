#include "ftp/ftp_request_text.h"

#include <algorithm>

#include "util/server_address.h"

namespace kestrava {

bool HasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

std::optional<std::string> FtpServerUrl(const std::string& server) {
  const auto endpoint = ParseServerField(server);
  if (!endpoint) return std::nullopt;
  // Explicit TLS starts as plain FTP (AUTH TLS follows); implicit TLS and SFTP have their own.
  const char* scheme = endpoint->scheme == ServerScheme::Ftps   ? "ftps://"
                       : endpoint->scheme == ServerScheme::Sftp ? "sftp://"
                                                                : "ftp://";
  return scheme + endpoint->host + (endpoint->portGiven ? ":" + std::to_string(endpoint->port) : "") + "/";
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
