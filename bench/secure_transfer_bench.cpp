// Plain FTP, FTP over TLS (ftpes://) and SFTP in one run, against servers on 127.0.0.1 (vsftpd
// and OpenSSH's sshd, both started here; needs root): one large file (default 1 GiB) and 1,000
// small files in one batch, each through CurlFtpClient. Prints MB/s, files/s and the process's
// peak memory per step; as a peer, the curl command-line tool sends the same large file over the
// same protocol to the same server, so the ratio shows what our layer costs.
//
//   build-dir/bench/secure_transfer_bench [SIZE_MIB] [SMALL_FILES]
//
// Needs about twice SIZE_MIB free below the temporary folder.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ftp/curl_ftp_client.h"
#include "support/ftp_server.h"
#include "support/scoped_env.h"
#include "support/sftp_server.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace kestrava::bench {
namespace {

namespace fs = std::filesystem;

// Reads /proc/self/status line by line and parses the number after "Field:", returning -1 when the
// field is absent; for "VmHWM:   20480 kB" atol skips the spaces and stops at " kB", giving 20480.
long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

// Writing "5" to clear_refs makes the kernel reset VmHWM to the present resident size, so a later
// VmHWM read shows only the peak since this call.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Fills the file with pseudo-random bytes from a fixed seed, so every run sends the same content;
// the one 1 MiB piece is refilled and written per MiB, so memory stays at one piece whatever the
// size.
void MakeFile(const fs::path& file, long mebibytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  std::mt19937 random(17);
  std::string piece(1 << 20, ' ');
  for (long m = 0; m < mebibytes; ++m) {
    for (auto& c : piece) c = static_cast<char>(random());
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  }
}

double Seconds(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

struct Target {
  std::string name;
  std::unique_ptr<test::LiveFtpServer> server;
  std::string field;
  std::string fingerprint;
  std::string curlUrl;                // for the curl tool
  std::vector<std::string> curlArgs;  // its protocol options
};

// Starts ftp, ftpes and sftp servers in that order; each Target owns its server through
// unique_ptr, so all three run as long as the returned vector lives.
std::vector<Target> StartTargets() {
  std::vector<Target> targets;
  {
    Target plain{"ftp", std::make_unique<test::TestVsftpdServer>(), "", "", "", {}};
    plain.field = plain.server->Address();
    plain.curlUrl = "ftp://" + plain.server->Address() + "/";
    targets.push_back(std::move(plain));
  }
  {
    test::TestVsftpdOptions options;
    options.tls = test::VsftpdTls::Explicit;
    auto vsftpd = std::make_unique<test::TestVsftpdServer>(options);
    // server stays null in the initializer so that address and fingerprint can be read from
    // vsftpd, which is only moved into the Target on the next line.
    Target tls{"ftpes", nullptr, "ftpes://" + vsftpd->Address(), vsftpd->Certificate().fingerprint,
               "ftp://" + vsftpd->Address() + "/", {"--ssl-reqd", "--insecure"}};
    tls.server = std::move(vsftpd);
    targets.push_back(std::move(tls));
  }
  {
    auto sshd = std::make_unique<test::TestSftpServer>();
    Target sftp{"sftp", nullptr, sshd->ServerField(), sshd->HostKeyFingerprint(),
                "sftp://" + sshd->Address() + "/~/", {"--insecure"}};
    sftp.server = std::move(sshd);
    targets.push_back(std::move(sftp));
  }
  return targets;
}

// The curl tool uploading the file as `name`; seconds, or -1 when it failed.
double CurlToolUpload(const Target& target, const fs::path& file, const std::string& name) {
  // The command runs through the shell via std::system, so the user, password, file and URL are
  // shell-quoted; curlArgs are fixed options and are appended as they are.
  std::string command = "curl -s -S --user " +
                        test::ShellQuoted(target.server->User() + ":" + target.server->Password()) + " -T " +
                        test::ShellQuoted(file.string());
  for (const auto& arg : target.curlArgs) command += " " + arg;
  command += " " + test::ShellQuoted(target.curlUrl + name);
  const auto begin = std::chrono::steady_clock::now();
  // Any non-zero status, from a failed start or a curl error, turns into -1.
  const int status = std::system(command.c_str());
  return status == 0 ? Seconds(begin) : -1;
}

int Run(long mebibytes, int smallFiles) {
  // The server keys are trusted by fingerprint, not by the machine user's known_hosts.
  test::TempDir home("kestrava-bench-home");
  test::ScopedEnv homeVariable("HOME", home.Path().string());
  test::TempDir local("kestrava-bench");
  const fs::path big = local / "gross.bin";
  MakeFile(big, mebibytes);
  const fs::path smallFolder = local / "klein";
  fs::create_directories(smallFolder);
  for (int i = 0; i < smallFiles; ++i) {
    std::ofstream(smallFolder / ("f" + std::to_string(i) + ".htm")) << "<p>Datei " << i << "</p>\n";
  }

  auto targets = StartTargets();
  int failures = 0;
  // Expected stored size and MB/s base: 1024 MiB gives 1073741824 bytes, shown as 1073.7 MB after
  // the division by 1e6.
  const double bytes = static_cast<double>(mebibytes) * (1 << 20);
  std::printf("%-6s %12s %12s %9s %14s %12s %14s\n", "", "MB/s", "curl MB/s", "ratio", "peak KiB (big)",
              "files/s", "peak KiB (1000)");
  for (auto& target : targets) {
    FtpLogin login;
    login.server = target.field;
    login.user = target.server->User();
    login.password = target.server->Password();
    login.fingerprint = target.fingerprint;
    CurlFtpClient client;
    std::string status;

    // Resetting before each step makes bigPeak cover only the large upload and smallPeak only the
    // batch.
    ResetPeak();
    auto begin = std::chrono::steady_clock::now();
    int result = client.UploadOneFile(login, true, big.string(), "", "gross.bin", status);
    const double bigSeconds = Seconds(begin);
    const long bigPeak = StatusKiB("VmHWM");
    std::error_code ignored;
    // file_size with an error_code returns static_cast<uintmax_t>(-1) when the copy is missing,
    // which never matches, so a missing or short copy counts as a failure like a non-zero result.
    if (result != 0 || fs::file_size(target.server->Root() / "gross.bin", ignored) != static_cast<uintmax_t>(bytes)) {
      std::printf("%s: large upload FAILED: %s\n", target.name.c_str(), status.c_str());
      ++failures;
    }
    // Removing each stored copy at once keeps at most the local file and one copy on disk, the
    // twice SIZE_MIB the header asks for.
    fs::remove(target.server->Root() / "gross.bin", ignored);
    const double curlSeconds = CurlToolUpload(target, big, "peer.bin");
    if (curlSeconds < 0) ++failures;
    fs::remove(target.server->Root() / "peer.bin", ignored);

    // The small files go into this folder by its relative name and are sent with binary false, as
    // text.
    target.server->MakeFolder("klein");
    ResetPeak();
    begin = std::chrono::steady_clock::now();
    client.BeginBatch();
    for (int i = 0; i < smallFiles; ++i) {
      const std::string name = "f" + std::to_string(i) + ".htm";
      if (client.UploadOneFile(login, false, (smallFolder / name).string(), "klein", name, status) != 0) {
        std::printf("%s: small upload FAILED: %s\n", target.name.c_str(), status.c_str());
        ++failures;
        break;
      }
    }
    client.EndBatch();
    const double smallSeconds = Seconds(begin);
    const long smallPeak = StatusKiB("VmHWM");

    // The ratio curlSeconds / bigSeconds equals our MB/s over curl's: ours 10 s, curl 12 s gives
    // 1.20; a failed curl run prints 0.0 for both curl columns.
    std::printf("%-6s %12.1f %12.1f %9.2f %14ld %12.1f %14ld\n", target.name.c_str(), bytes / 1e6 / bigSeconds,
                curlSeconds > 0 ? bytes / 1e6 / curlSeconds : 0.0, curlSeconds > 0 ? curlSeconds / bigSeconds : 0.0,
                bigPeak, smallFiles / smallSeconds, smallPeak);
  }
  std::printf("(ratio: our MB/s divided by the curl tool's on the same server; peaks are VmHWM of this process)\n");
  return failures;
}

}  // namespace
}  // namespace kestrava::bench

int main(int argc, char** argv) {
  // Both server kinds must be able to run before anything starts; if not, the reason is printed
  // and the exit code is 2, apart from the 1 for failed transfers.
  if (const auto reason = kestrava::test::TestVsftpdServer::UnavailableReason()) {
    std::fprintf(stderr, "%s\n", reason->c_str());
    return 2;
  }
  if (const auto reason = kestrava::test::TestSftpServer::UnavailableReason()) {
    std::fprintf(stderr, "%s\n", reason->c_str());
    return 2;
  }
  // atol and atoi return 0 for non-numeric arguments, so only missing arguments fall back to 1024
  // MiB and 1000 files.
  const long mebibytes = argc > 1 ? std::atol(argv[1]) : 1024;
  const int smallFiles = argc > 2 ? std::atoi(argv[2]) : 1000;
  return kestrava::bench::Run(mebibytes, smallFiles) == 0 ? 0 : 1;
}
