/*
 * Starts OpenSSH's sshd as an SFTP-only server for the same local test account the vsftpd fixture
 * uses. The constructor makes sure the account exists with the known password and hands the root
 * to it. It generates a fresh ed25519 host key and records its public key and SHA256 fingerprint.
 * It then writes a config and starts sshd in the foreground, retrying on a new port up to three
 * times. Commands() filters sshd's log for authentication lines, and KnownHostsLine() joins the
 * port with the public key.
 */
#include "support/sftp_server.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/shell_command.h"
#include "support/tcp_probe.h"

namespace kestrava::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSshd = "/usr/sbin/sshd";
constexpr const char* kSshKeygen = "/usr/bin/ssh-keygen";
constexpr auto kStartLimit = std::chrono::seconds(15);

// std::getline already drops the LF, so in practice this removes a trailing CR: "line\r" becomes
// "line".
std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string SshdConfig(int port, const fs::path& hostKey, const fs::path& pidFile, const fs::path& root) {
  std::string config;
  config += "Port " + std::to_string(port) + "\nListenAddress 127.0.0.1\n";
  config += "HostKey " + hostKey.string() + "\nPidFile " + pidFile.string() + "\n";
  // Password logins only, for the test user only; no PAM, so nothing of the system's login setup.
  config += "UsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n";
  config += "PubkeyAuthentication no\nAuthorizedKeysFile none\nPermitRootLogin no\n";
  // Only the test account may log in, whatever other accounts exist on the machine.
  config += std::string("AllowUsers ") + kVsftpdTestUser + "\n";
  // The key and config live in a temporary folder that sshd would otherwise find too open.
  config += "StrictModes no\n";
  // DEBUG1 names every authentication request, the proof that nothing was tried.
  config += "LogLevel DEBUG1\n";
  config += "Subsystem sftp internal-sftp\n";
  // Every session runs internal-sftp in the root with umask 022, whatever command the client asks
  // for.
  config += "ForceCommand internal-sftp -u 022 -d " + root.string() + "\n";
  config += "X11Forwarding no\nAllowTcpForwarding no\nPrintMotd no\n";
  return config;
}

}  // namespace

std::optional<std::string> TestSftpServer::UnavailableReason() {
  if (::geteuid() != 0) return "sshd tests need root (to create the local test user and start sshd)";
  if (::access(kSshd, X_OK) != 0) return std::string(kSshd) + " is not installed (package openssh-server)";
  if (::access(kSshKeygen, X_OK) != 0) return std::string(kSshKeygen) + " is not installed";
  if (::access("/usr/sbin/useradd", X_OK) != 0) return "useradd is not available";
  return std::nullopt;
}

TestSftpServer::TestSftpServer() {
  if (const auto reason = UnavailableReason()) throw std::runtime_error(*reason);
  user_ = kVsftpdTestUser;
  password_ = "Pass Wort 4711";
  EnsureLocalTestUser(password_);
  // The root is chowned before sshd starts. Both temporary folders are then made 0755 so the test
  // account can reach the root through them.
  GiveToUser(root_);
  ::chmod(rootDir_.Path().c_str(), 0755);
  ::chmod(work_.Path().c_str(), 0755);
  // sshd insists on its privilege separation folder, which only its packaged service creates.
  fs::create_directories("/run/sshd");

  const fs::path hostKey = work_ / "ssh_host_ed25519_key";
  // An empty passphrase lets sshd load the key without a prompt; the path is quoted for the shell.
  RunCommand(std::string(kSshKeygen) + " -q -t ed25519 -N '' -C kestrava-test -f " + ShellQuoted(hostKey.string()));
  std::istringstream publicLine(ReadFileBytes(hostKey.string() + ".pub"));
  std::string type;
  std::string blob;
  // The .pub file holds type, blob and comment; the comment is dropped, so publicKey_ holds only
  // the type and the blob.
  publicLine >> type >> blob;
  publicKey_ = type + " " + blob;
  // "256 SHA256:… kestrava-test (ED25519)"
  std::istringstream listed(
      RunCommand(std::string(kSshKeygen) + " -l -E sha256 -f " + ShellQuoted(hostKey.string() + ".pub")));
  std::string bits;
  // The bit count is read first and thrown away; the second field is the fingerprint.
  listed >> bits >> fingerprint_;

  log_ = work_ / "sshd.log";
  const fs::path config = work_ / "sshd_config";
  const fs::path errors = work_ / "stderr.txt";
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = FreeTcpPort();
    WriteFileBytes(config, SshdConfig(port_, hostKey, work_ / "sshd.pid", root_));
    // -D: stay in the foreground (the fixture owns the process); -E: log to our file.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kSshd, "-D", "-f", config.string(), "-E", log_.string()}, errors.string());
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    // The loop ends early if sshd exits, and the next attempt uses a new port.
    while (process_->Running() && std::chrono::steady_clock::now() < deadline) {
      if (ReadGreeting(port_, std::chrono::milliseconds(500)).rfind("SSH-2.0-", 0) == 0) {
        WaitForNoControlConnections();  // the probe's own connection
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    process_->Stop();
  }
  // If either file cannot be read, why stays empty, because the assignment never happens.
  std::string why;
  try {
    why = ReadFileBytes(errors) + ReadFileBytes(log_);
  } catch (const std::exception&) {
  }
  throw std::runtime_error("sshd did not start: " + why);
}

// A missing log gives no lines. Otherwise any line that contains one of the three markers is kept,
// in log order.
std::vector<std::string> TestSftpServer::Commands() const {
  std::vector<std::string> lines;
  std::string text;
  try {
    text = ReadFileBytes(log_);
  } catch (const std::exception&) {
    return lines;
  }
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find("userauth-request") != std::string::npos || line.find("Accepted password") != std::string::npos ||
        line.find("Failed password") != std::string::npos) {
      lines.push_back(WithoutLineEnd(line));
    }
  }
  return lines;
}

// The bracketed host:port form is the known_hosts syntax for a port other than 22.
std::string TestSftpServer::KnownHostsLine() const { return "[127.0.0.1]:" + std::to_string(port_) + " " + publicKey_; }

void TestSftpServer::GiveToUser(const fs::path& path) const {
  // Does nothing when the account does not exist; a failed chown throws with the path.
  if (const passwd* account = getpwnam(kVsftpdTestUser)) {
    if (::chown(path.c_str(), account->pw_uid, account->pw_gid) != 0) {
      throw std::runtime_error("chown failed for " + path.string());
    }
  }
}

}  // namespace kestrava::test
