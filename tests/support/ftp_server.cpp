/*
 * Starts and inspects the two FTP servers the integration tests talk to: a pyftpdlib script run
 * with Python, and vsftpd run as a local system account that logs in through PAM. Both
 * constructors fill the shared base fields (user, password, port, child process) and return only
 * once the server answers. Otherwise they throw with the text of the server's stderr. The base
 * class counts logins from each subclass's Commands(), which parses a log file the server writes,
 * and it counts open control connections from the kernel's TCP tables. MakeFolder and PutFile
 * create paths under the root and pass each one to the virtual GiveToUser, which does nothing in
 * the base class and chowns the path to the test account for vsftpd.
 */
#include "support/ftp_server.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>

#include "support/tcp_probe.h"

namespace kestrava::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kVsftpd = "/usr/sbin/vsftpd";
constexpr auto kStartLimit = std::chrono::seconds(15);

// A missing or unreadable file is normal here, for example a log the server has not written yet.
// Any std::exception from ReadFileBytes becomes an empty string, so error messages and Commands()
// still work.
std::string FileTextOrEmpty(const fs::path& file) {
  try {
    return ReadFileBytes(file);
  } catch (const std::exception&) {
    return "";
  }
}

// Splits on LF only, so a CR before it stays in the line. A trailing newline adds no empty line,
// but an empty line in the middle is kept: "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

int LiveFtpServer::Logins() const {
  int logins = 0;
  // rfind at position 0 is a prefix test, so only entries that start with exactly "USER " are
  // counted.
  for (const auto& command : Commands()) logins += command.rfind("USER ", 0) == 0 ? 1 : 0;
  return logins;
}

// Only connections whose local port is the control port are counted, so passive data connections
// on other ports are left out.
int LiveFtpServer::OpenControlConnections() const { return OpenServerConnections(port_); }

int LiveFtpServer::WaitForNoControlConnections(std::chrono::milliseconds limit) const {
  return WaitForNoServerConnections(port_, limit);
}

fs::path LiveFtpServer::MakeFolder(const std::string& relative) const {
  const fs::path folder = root_ / relative;
  fs::create_directories(folder);
  // Walks from the deepest folder up to the root and hands each level to the server user,
  // including levels that already existed; the root itself is skipped. For "a/b" that means
  // root/a/b, then root/a.
  for (fs::path part = folder; part != root_ && part.has_relative_path(); part = part.parent_path()) GiveToUser(part);
  return folder;
}

fs::path LiveFtpServer::PutFile(const std::string& relative, const std::string& bytes) const {
  const fs::path file = root_ / relative;
  // A file directly in the root needs no folder. Otherwise the parent is made relative to the root
  // first, so "sub/x.txt" creates root/sub before the write.
  if (file.parent_path() != root_) MakeFolder(file.parent_path().lexically_relative(root_).string());
  WriteFileBytes(file, bytes);
  GiveToUser(file);
  return file;
}

// ---- pyftpdlib

TestFtpServer::TestFtpServer(TestFtpServerOptions options) {
  user_ = "kestrava";
  password_ = "Pass Wort 4711";
  commandLog_ = work_ / "commands.log";
  // The script gets the root, both logins, and the paths of its command log and its own log. The
  // options only add flags, so the default options start a plain server.
  std::vector<std::string> argv = {kPython,           std::string(KESTRAVA_SOURCE_DIR) + "/scripts/test_ftp_server.py",
                                   "--root",          root_.string(),
                                   "--user",          user_,
                                   "--password",      password_,
                                   "--readonly-user", ReadOnlyUser(),
                                   "--command-log",   commandLog_.string(),
                                   "--log",           (work_ / "pyftpdlib.log").string()};
  for (const auto& folder : options.noWriteDirs) {
    argv.push_back("--no-write-dir");
    argv.push_back(folder);
  }
  if (options.rawAscii) argv.push_back("--raw-ascii");
  if (options.stallUploads) argv.push_back("--stall-uploads");
  if (options.refuseRenameOver) argv.push_back("--refuse-rename-over");
  // The script is given maxConnections + 1, so the default of 256 reaches it as 257.
  argv.insert(argv.end(),
              {"--drop-on-stor", std::to_string(options.dropOnStor), "--max-connections",
               std::to_string(options.maxConnections + 1), "--read-limit", std::to_string(options.readLimit)});

  const fs::path errors = work_ / "stderr.txt";
  process_ = std::make_unique<ChildProcess>(argv, errors.string());
  // The script binds a free port itself and names it once it accepts connections.
  const auto line = process_->ReadLine(kStartLimit);
  // The first line must arrive within 15 seconds and begin with "PORT ". No line, the end of
  // output, or any other text stops the child and reports its stderr.
  if (!line || line->rfind("PORT ", 0) != 0) {
    process_->Stop();
    throw std::runtime_error("pyftpdlib test server did not start: " + FileTextOrEmpty(errors));
  }
  // The digits after the five-character prefix become port_, so "PORT 40123" gives 40123.
  port_ = std::stoi(line->substr(5));
}

// Rereads the whole log on every call, so the result shows what the server has written so far.
std::vector<std::string> TestFtpServer::Commands() const { return Lines(FileTextOrEmpty(commandLog_)); }

// ---- vsftpd

// The local account vsftpd authenticates through PAM; its shell must be listed in /etc/shells
// (pam_shells). Created once, the password set on every start so it always matches.
void EnsureLocalTestUser(const std::string& password) {
  // useradd runs only when the account is missing. Its output is discarded, and success is checked
  // both by the exit status and by looking the account up again.
  if (getpwnam(kVsftpdTestUser) == nullptr) {
    const std::string command =
        std::string("useradd --no-create-home --home-dir / --shell /bin/bash ") + kVsftpdTestUser + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 || getpwnam(kVsftpdTestUser) == nullptr) {
      throw std::runtime_error(std::string("useradd ") + kVsftpdTestUser + " failed");
    }
  }
  // The password reaches chpasswd on its stdin as "user:password" rather than as an argument. A
  // non-zero close status means chpasswd failed.
  FILE* chpasswd = popen("chpasswd", "w");
  if (chpasswd == nullptr) throw std::runtime_error("chpasswd cannot be started");
  std::fprintf(chpasswd, "%s:%s\n", kVsftpdTestUser, password.c_str());
  if (pclose(chpasswd) != 0) throw std::runtime_error("chpasswd failed");
}

namespace {

// Returns an empty text for plain FTP, so the result can always be appended to the main config.
// Implicit adds implicit_ssl on top of the explicit settings, so the listen port expects TLS from
// the first byte.
std::string VsftpdTlsConfig(VsftpdTls tls, const TestCertificate& certificate) {
  if (tls == VsftpdTls::None) return "";
  std::string config = "ssl_enable=YES\n";
  config += "rsa_cert_file=" + certificate.certificate.string() + "\n";
  config += "rsa_private_key_file=" + certificate.privateKey.string() + "\n";
  // Nothing of a login or a file may cross in the clear.
  config += "force_local_logins_ssl=YES\nforce_local_data_ssl=YES\nallow_anon_ssl=NO\n";
  config += "ssl_tlsv1=YES\nssl_sslv2=NO\nssl_sslv3=NO\n";
  if (tls == VsftpdTls::Implicit) config += "implicit_ssl=YES\n";
  return config;
}

std::string VsftpdConfig(int port, const fs::path& root, const fs::path& emptyDir, const fs::path& log,
                         int idleSessionTimeout) {
  // The passive range starts at a port that is free at this moment and spans 100 ports, capped at
  // 65535: a base of 65500 gives 65500 to 65535.
  const int pasvBase = FreeTcpPort();
  std::string config;
  config += "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n";
  config += "listen_port=" + std::to_string(port) + "\n";
  config += "background=NO\n";
  // Our build machines run without the kernel features these sandboxes need.
  config += "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n";
  // Only local system accounts may log in, and they may write. The 022 umask gives new files mode
  // 644 and new folders mode 755.
  config += "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_umask=022\n";
  config += "pam_service_name=vsftpd\nuserlist_enable=NO\n";
  // Each login is locked into local_root. The constructor makes the account the owner of that
  // root, which is why a writable chroot must be allowed.
  config += "chroot_local_user=YES\nallow_writeable_chroot=YES\n";
  config += "local_root=" + root.string() + "\n";
  config += "secure_chroot_dir=" + emptyDir.string() + "\n";
  config += "ascii_upload_enable=YES\nascii_download_enable=YES\n";
  config += "pasv_enable=YES\nport_enable=YES\nconnect_from_port_20=NO\n";
  // vsftpd picks a free port of the range and retries when one is taken.
  config += "pasv_min_port=" + std::to_string(pasvBase) + "\n";
  config += "pasv_max_port=" + std::to_string(std::min(pasvBase + 99, 65535)) + "\n";
  config += "delay_failed_login=0\nmax_login_fails=10\n";
  config += "dirmessage_enable=NO\nuse_localtime=NO\n";
  config += "ftpd_banner=Kestrava vsftpd test server ready.\n";
  // log_ftp_protocol writes every command to vsftpd_log_file, and Commands() parses those lines.
  config += "xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\nsyslog_enable=NO\n";
  config += "vsftpd_log_file=" + log.string() + "\n";
  // A timeout of 0 or below leaves the setting out.
  if (idleSessionTimeout > 0) config += "idle_session_timeout=" + std::to_string(idleSessionTimeout) + "\n";
  return config;
}

}  // namespace

std::optional<std::string> TestVsftpdServer::UnavailableReason() {
  // The checks run in this order, so the first unmet one is the reason reported.
  if (::geteuid() != 0) return "vsftpd tests need root (to create the local test user)";
  if (::access(kVsftpd, X_OK) != 0) return std::string(kVsftpd) + " is not installed";
  if (::access("/usr/sbin/useradd", X_OK) != 0) return "useradd is not available";
  return std::nullopt;
}

TestVsftpdServer::TestVsftpdServer(TestVsftpdOptions options) {
  if (const auto reason = UnavailableReason()) throw std::runtime_error(*reason);
  user_ = kVsftpdTestUser;
  password_ = "Pass Wort 4711";
  EnsureLocalTestUser(password_);
  // The account is looked up after EnsureLocalTestUser, which may just have created it, to get its
  // uid and gid.
  const passwd* account = getpwnam(kVsftpdTestUser);
  if (account == nullptr) throw std::runtime_error("test user vanished");
  const uid_t uid = account->pw_uid;
  const gid_t gid = account->pw_gid;

  // The user owns the root; the refused folders belong to root and are read-only.
  if (::chown(root_.c_str(), uid, gid) != 0) throw std::runtime_error("chown of the root failed");
  for (const auto& folder : options.noWriteDirs) {
    const fs::path path = root_ / folder;
    fs::create_directories(path);
    ::chmod(path.c_str(), 0555);
  }
  // This folder is named as secure_chroot_dir in the config and stays read-only.
  const fs::path emptyDir = work_ / "empty";
  fs::create_directories(emptyDir);
  ::chmod(emptyDir.c_str(), 0555);
  // vsftpd reaches the root through the work folders as the test user.
  ::chmod(work_.Path().c_str(), 0755);
  ::chmod(rootDir_.Path().c_str(), 0755);

  // Without TLS, certificate_ stays default-constructed and VsftpdTlsConfig does not read it.
  if (options.tls != VsftpdTls::None) certificate_ = MakeTestCertificate(work_.Path());

  protocolLog_ = work_ / "vsftpd.log";
  const fs::path config = work_ / "vsftpd.conf";
  const fs::path errors = work_ / "stderr.txt";
  // The port is chosen before vsftpd binds it; should another process take it in between, try again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = FreeTcpPort();
    // Each attempt writes the whole config again, with the new port and a fresh passive range.
    WriteFileBytes(config, VsftpdConfig(port_, root_, emptyDir, protocolLog_, options.idleSessionTimeout) +
                               VsftpdTlsConfig(options.tls, certificate_));
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{kVsftpd, config.string()}, errors.string());
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    // The loop ends early if vsftpd exits. The child is then stopped and the next attempt begins,
    // up to three in all.
    while (process_->Running() && std::chrono::steady_clock::now() < deadline) {
      // With implicit TLS the greeting is encrypted: a listening port is all a plain probe sees.
      const bool ready = options.tls == VsftpdTls::Implicit
                             ? AcceptsConnections(port_)
                             : ReadGreeting(port_, std::chrono::milliseconds(500)).rfind("220 Kestrava vsftpd", 0) == 0;
      // For plain and explicit TLS, readiness means a banner that starts with the ftpd_banner text
      // from the config.
      if (ready) {
        WaitForNoControlConnections();  // the probe's own session
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    process_->Stop();
  }
  // Reached only after all three attempts fail.
  throw std::runtime_error("vsftpd did not start: " + FileTextOrEmpty(errors));
}

void TestVsftpdServer::GiveToUser(const fs::path& path) const {
  // Does nothing when the account does not exist; a failed chown throws with the path.
  if (const passwd* account = getpwnam(kVsftpdTestUser)) {
    if (::chown(path.c_str(), account->pw_uid, account->pw_gid) != 0) {
      throw std::runtime_error("chown failed for " + path.string());
    }
  }
}

std::vector<std::string> TestVsftpdServer::Commands() const {
  // Lines look like: ... [pid 12] [user] FTP command: Client "127.0.0.1", "CWD /sub"
  static const std::regex kCommand(R"re(FTP command: Client "[^"]*", "(.*)"\r?$)re");
  std::vector<std::string> commands;
  for (const auto& line : Lines(FileTextOrEmpty(protocolLog_))) {
    std::smatch match;
    // The greedy group runs to the last quote before an optional CR at the end of the line. The
    // sample line therefore gives CWD /sub, and quotes inside a command stay in it.
    if (std::regex_search(line, match, kCommand)) commands.push_back(match[1]);
  }
  return commands;
}

}  // namespace kestrava::test
