#include "ftp/ftp_error_text.h"

#include <curl/curl.h>

namespace kestrava {

std::string FtpErrorText(int errorNumber, const std::string& operation, const std::string& detail,
                         const std::string& serverReply) {
  const std::string message = curl_easy_strerror(static_cast<CURLcode>(errorNumber));
  std::string text = operation + " error code: " + std::to_string(errorNumber) + " Message: " + message;
  if (!detail.empty() && detail != message) text += " (" + detail + ")";
  if (!serverReply.empty()) text += "\r\n" + serverReply;
  return text;
}

}  // namespace kestrava
