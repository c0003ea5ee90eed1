#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kestrava {

// The step of one FTP session, in the order they run. Which step was running when curl gave up
// decides the operation name of the error text.
enum class FtpStep { kConnect, kChangeDirectory, kTransfer };

// A command's verb ("CWD", "MKD") and the last line of the server's reply to it.
struct FtpCommandReply {
  std::string verb;
  std::string reply;
};

// Follows the commands curl sends and the replies it receives (fed from curl's debug callback)
// to know the running step and the server's last reply line. Keeps only command verbs, never their
// arguments, so the password of PASS is never stored.
class FtpCommandTrace {
 public:
  void OnCommandSent(std::string_view commandLine);
  void OnReplyReceived(std::string_view replyText);

  FtpStep Step() const { return step_; }
  // The last reply line to the command in flight (or the greeting), without its line end; the reply
  // to QUIT is left out.
  const std::string& LastReply() const { return lastReply_; }
  // The last reply line when it was a refusal (4xx or 5xx), else empty.
  std::string RefusalReply() const;
  // Every command of the session but QUIT, in order, with its reply.
  const std::vector<FtpCommandReply>& Replies() const { return replies_; }
  // True once any reply began with 421: the server is closing the connection.
  bool Saw421() const { return saw421_; }

 private:
  FtpStep step_ = FtpStep::kConnect;
  std::string lastReply_;
  bool quitting_ = false;
  bool saw421_ = false;
  std::vector<FtpCommandReply> replies_;
};

}  // namespace kestrava
