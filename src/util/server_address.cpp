/*
 * Interprets the server field of a connection: SplitServerScheme strips a case-insensitive scheme
 * prefix, and ParseServerField checks the rest and splits it into host and port, filling in the
 * scheme's default port. ServerDisplayName, UsesTls and DefaultPort derive display text and
 * connection details from the scheme. ServerFieldHoldsLogin spots a user name or password typed
 * into the field.
 */
#include "util/server_address.h"

#include <algorithm>
#include <array>

#include "util/text.h"

namespace kestrava {

namespace {

struct SchemeName {
  ServerScheme scheme;
  const char* prefix;
};
// Longest first is not needed: each prefix ends in "://", so none is the start of another.
constexpr std::array<SchemeName, 4> kSchemes{{{ServerScheme::Ftp, "ftp://"},
                                              {ServerScheme::Ftpes, "ftpes://"},
                                              {ServerScheme::Ftps, "ftps://"},
                                              {ServerScheme::Sftp, "sftp://"}}};

bool HasControlCharacter(const std::string& text) {
  // Taking unsigned char keeps the bytes of UTF-8 host names, which are 0x80 and above, from
  // counting as control characters.
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

bool IsDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<int> ValidPort(const std::string& text) {
  // More than five digits are refused before stoi, so the conversion cannot overflow; "0" and
  // "65536" then fail the range check.
  if (!IsDigits(text) || text.size() > 5) return std::nullopt;
  const int port = std::stoi(text);
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

}  // namespace

const char* const kServerFieldLoginText =
    "Der Name des FTP-Servers enthält einen Benutzernamen oder ein Passwort (Angabe vor \"@\"). Bitte tragen Sie "
    "dort nur den Server ein, z. B. sftp://server.example:22, und Benutzername und Passwort in ihre eigenen "
    "Felder. Es wurde keine Verbindung aufgebaut.";

ServerFieldParts SplitServerScheme(const std::string& field) {
  for (const auto& [scheme, prefix] : kSchemes) {
    const std::string name(prefix);
    if (field.size() >= name.size() && EqualsIgnoreCase(field.substr(0, name.size()), name)) {
      return {scheme, field.substr(name.size())};
    }
  }
  return {ServerScheme::None, field};
}

std::string ServerDisplayPrefix(ServerScheme scheme) {
  for (const auto& [known, prefix] : kSchemes) {
    if (known == scheme) return prefix;
  }
  return "ftp://";
}

std::string ServerDisplayName(const std::string& field) {
  const ServerFieldParts parts = SplitServerScheme(field);
  return ServerDisplayPrefix(parts.scheme) + parts.rest;
}

bool UsesTls(ServerScheme scheme) { return scheme == ServerScheme::Ftpes || scheme == ServerScheme::Ftps; }

int DefaultPort(ServerScheme scheme) {
  switch (scheme) {
    case ServerScheme::Ftps:
      return 990;
    case ServerScheme::Sftp:
      return 22;
    // Ftpes stays on 21 with the plain FTP scheme; only Ftps and Sftp have ports of their own.
    default:
      return 21;
  }
}

bool ServerFieldHoldsLogin(const std::string& field) { return field.find('@') != std::string::npos; }

std::optional<ServerEndpoint> ParseServerField(const std::string& field) {
  const ServerFieldParts parts = SplitServerScheme(field);
  const std::string& server = parts.rest;
  if (server.empty() || HasControlCharacter(server)) return std::nullopt;
  // Paths, queries, fragments, blanks and a login part before '@' all make the field invalid.
  if (server.find_first_of(" /?#@\\") != std::string::npos) return std::nullopt;

  ServerEndpoint endpoint;
  endpoint.scheme = parts.scheme;
  std::string host = server;
  std::string port;
  if (server.front() == '[') {  // bracketed IPv6 literal, optionally with a port
    const auto close = server.find(']');
    // close == 1 is "[]" with nothing between the brackets.
    if (close == std::string::npos || close == 1) return std::nullopt;
    host = server.substr(0, close + 1);
    const std::string rest = server.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
      if (!ValidPort(port)) return std::nullopt;
    }
  } else if (std::count(server.begin(), server.end(), ':') > 1) {  // bare IPv6 literal: no port possible
    if (server.find_first_of("[]") != std::string::npos) return std::nullopt;
    // Example: "::1" becomes host "[::1]" with the default port; with two or more colons, none can
    // be taken as a port separator.
    host = "[" + server + "]";
  } else if (const auto colon = server.find(':'); colon != std::string::npos) {
    host = server.substr(0, colon);
    port = server.substr(colon + 1);
    // Example: "host.example:2222" gives port 2222, while "host.example:" and ":21" are refused.
    if (host.empty() || !ValidPort(port)) return std::nullopt;
  }
  // Catches stray brackets in a name outside the bracketed form, such as "a]b".
  if (host.find_first_of("[]") != std::string::npos && host.front() != '[') return std::nullopt;
  endpoint.host = host;
  endpoint.portGiven = !port.empty();
  // Any non-empty port was already checked above, so dereferencing ValidPort here always finds a
  // value.
  endpoint.port = endpoint.portGiven ? *ValidPort(port) : DefaultPort(parts.scheme);
  return endpoint;
}

}  // namespace kestrava
