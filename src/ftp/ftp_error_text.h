#pragma once
#include <span>
#include <string>
#include <string_view>

namespace kestrava {

// The names of the failing step in an error text. They keep the names of the Windows calls the
// program was first written against, so that logs and support answers read the same everywhere.
inline constexpr const char* kOpOpen = "InternetOpen";
inline constexpr const char* kOpConnect = "InternetConnect";
inline constexpr const char* kOpChangeDirectory = "FtpSetCurrentDirectory";
inline constexpr const char* kOpPutFile = "FtpPutFile";
inline constexpr const char* kOpDeleteFile = "FtpDeleteFile";
inline constexpr const char* kOpCreateDirectory = "FtpCreateDirectory";

// operation + " error code: " + errorNumber + " Message: " + German message
// [+ " (" + detail + ")"] [+ CR LF + serverReply].
// errorNumber is a CURLcode; the message comes from FtpMessage. detail is our own German addition
// (which field held a control character, why the local file could not be read); serverReply is the
// server's refusing reply line ("550 ..."), empty when the server did not refuse.
std::string FtpErrorText(int errorNumber, const std::string& operation, const std::string& detail = "",
                         const std::string& serverReply = "");

// One row of the message table. A row applies when each of its given fields matches; of several,
// the most specific wins (a server reply code outweighs the curl code, which outweighs the operation).
struct FtpMessageRow {
  int curlCode;           // 0: any
  const char* operation;  // nullptr: any
  int replyCode;          // the server's three-digit reply code; 0: any
  const char* message;
};

std::span<const FtpMessageRow> FtpMessageRows();

// The German message for a failure; serverReply may be empty or a reply line such as "550 No access".
std::string FtpMessage(int errorNumber, std::string_view operation, std::string_view serverReply = {});

// Why a local file could not be read, in German, for an errno value.
std::string LocalFileErrorText(int errnoValue);

}  // namespace kestrava
