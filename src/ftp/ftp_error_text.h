#pragma once
#include <string>

namespace kestrava {

// The names of the failing step in an error text. They keep the names of the Windows calls the
// program was first written against, so that logs and support answers read the same everywhere.
inline constexpr const char* kOpOpen = "InternetOpen";
inline constexpr const char* kOpConnect = "InternetConnect";
inline constexpr const char* kOpChangeDirectory = "FtpSetCurrentDirectory";
inline constexpr const char* kOpPutFile = "FtpPutFile";
inline constexpr const char* kOpDeleteFile = "FtpDeleteFile";
inline constexpr const char* kOpCreateDirectory = "FtpCreateDirectory";

// operation + " error code: " + errorNumber + " Message: " + curl's text for the number
// [+ " (" + detail + ")"] [+ CR LF + serverReply].
// errorNumber is a CURLcode; detail is what curl (or we) know beyond the fixed text, e.g. which host
// did not resolve; serverReply is the server's refusing reply line ("550 ..."), empty when the
// server did not refuse.
std::string FtpErrorText(int errorNumber, const std::string& operation, const std::string& detail = "",
                         const std::string& serverReply = "");

}  // namespace kestrava
