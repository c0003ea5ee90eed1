#include "ftp/ftp_command_trace.h"

#include <algorithm>
#include <cctype>

namespace kestrava {

namespace {

std::string VerbOf(std::string_view line) {
  const auto end = line.find_first_of(" \r\n");
  std::string verb(line.substr(0, end));
  std::transform(verb.begin(), verb.end(), verb.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return verb;
}

}  // namespace

void FtpCommandTrace::OnCommandSent(std::string_view commandLine) {
  const std::string verb = VerbOf(commandLine);
  // Login and the PWD curl sends right after it belong to connecting; QUIT ends any step and changes
  // nothing. Everything after the CWD (EPSV/PASV/EPRT/PORT, TYPE, STOR, DELE) is the transfer.
  if (verb == "QUIT") {
    // The reply to QUIT says nothing about the failure before it; keep the refusing reply.
    quitting_ = true;
    return;
  }
  lastReply_.clear();  // the last reply always answers the command in flight
  replies_.push_back({verb, {}});
  if (verb == "USER" || verb == "PASS" || verb == "ACCT" || verb == "PWD") return;
  // FTP over TLS: the handshake and its set-up before the login are connecting too.
  if (verb == "AUTH" || verb == "PBSZ" || verb == "PROT") return;
  const FtpStep next = verb == "CWD" ? FtpStep::kChangeDirectory : FtpStep::kTransfer;
  step_ = std::max(step_, next);
}

void FtpCommandTrace::OnReplyReceived(std::string_view replyText) {
  if (quitting_) return;
  // curl hands over one line at a time, but be safe with several: keep the last non-empty one.
  size_t start = 0;
  while (start < replyText.size()) {
    size_t end = replyText.find('\n', start);
    if (end == std::string_view::npos) end = replyText.size();
    std::string_view line = replyText.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (!line.empty()) {
      lastReply_ = std::string(line);
      if (!replies_.empty()) replies_.back().reply = lastReply_;
      if (line.starts_with("421")) saw421_ = true;
    }
    start = end + 1;
  }
}

std::string FtpCommandTrace::RefusalReply() const {
  if (lastReply_.size() >= 3 && (lastReply_[0] == '4' || lastReply_[0] == '5') &&
      std::isdigit(static_cast<unsigned char>(lastReply_[1])) &&
      std::isdigit(static_cast<unsigned char>(lastReply_[2]))) {
    return lastReply_;
  }
  return {};
}

}  // namespace kestrava
