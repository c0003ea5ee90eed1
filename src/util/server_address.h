#pragma once
#include <optional>
#include <string>

namespace kestrava {

// The protocol the server field asks for. A field without a scheme means plain FTP, as it always has.
enum class ServerScheme { None, Ftp, Ftpes, Ftps, Sftp };

// The field split at a leading "ftp://", "ftpes://", "ftps://" or "sftp://" (letter case ignored);
// `rest` is what follows it, or the whole field when there is no such scheme.
struct ServerFieldParts {
  ServerScheme scheme = ServerScheme::None;
  std::string rest;
};
ServerFieldParts SplitServerScheme(const std::string& field);

// "ftpes://" etc. as the user gave it, in lower case; "ftp://" without a scheme.
std::string ServerDisplayPrefix(ServerScheme scheme);
// The start of every display address: prefix + the field without its scheme.
std::string ServerDisplayName(const std::string& field);

bool UsesTls(ServerScheme scheme);     // ftpes, ftps
int DefaultPort(ServerScheme scheme);  // 21, 21, 21, 990, 22

// True when the field holds a user name or password ("user@host", "user:pass@host", with or
// without a scheme). Such a field must be refused before any text is built from it, or the
// password would reach the log and the screen.
bool ServerFieldHoldsLogin(const std::string& field);
// The refusal for such a field; it never repeats the field.
extern const char* const kServerFieldLoginText;

// Where to connect: host (an IPv6 literal in brackets) and port, the scheme's default when none is
// given. nullopt when the part after the scheme is empty, holds a blank, a control character, a
// URL delimiter (/ ? # @ \) or a port that is not 1..65535.
struct ServerEndpoint {
  ServerScheme scheme = ServerScheme::None;
  std::string host;
  int port = 21;
  bool portGiven = false;
};
std::optional<ServerEndpoint> ParseServerField(const std::string& field);

}  // namespace kestrava
