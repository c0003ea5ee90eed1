#pragma once
#include <optional>
#include <string>

namespace kestrava {

// Text checks and URL pieces for one FTP request. Everything here runs before a single byte goes
// to the server: curl only rejects control characters in the URL path, while a command argument
// (CWD, DELE) or the login is sent as it stands, so "x\r\nDELE other" would become two commands.

// True when the text holds a byte below 0x20 (CR, LF, NUL, TAB, ...) or DEL (0x7F).
bool HasControlCharacter(const std::string& text);

// The URL of the server root for the server field as typed ("host", "host:2121", "192.0.2.1",
// "::1", "[::1]:2121", each optionally after ftp://, ftpes://, ftps:// or sftp://): "ftp://" (also
// for ftpes, whose TLS starts after AUTH TLS), "ftps://" or "sftp://" + host [+ ":" + port] + "/".
// nullopt when the field is empty, has a blank, a control character, a URL delimiter
// (/ ? # @ \) or a port that is not 1..65535.
std::optional<std::string> FtpServerUrl(const std::string& server);

// Every byte outside [A-Za-z0-9_~-] as %XX, so that blanks, #, %, ?, ;, dots and UTF-8 bytes reach
// the server unchanged once curl has decoded the path.
std::string EscapeUrlSegment(const std::string& segment);

}  // namespace kestrava
