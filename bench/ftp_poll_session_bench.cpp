// One poll's worth of uploads: 1,000 new small files in 20 existing folders, against pyftpdlib, in
// one run. Four ways, each into a tree of its own on the same server:
//   - CurlFtpClient with one session for the whole poll (BeginBatch ... EndBatch), as the engine does;
//   - CurlFtpClient with one login per file (no batch), as before;
//   - lftp "mirror -R" with --parallel=1 and --parallel=4 (when lftp is installed:
//     apt-get install lftp).
//
//   build-dir/bench/ftp_poll_session_bench [FILES]
//
// Prints files per second and logins for each way and the ratios of the batch to the others; exits
// non-zero when a file is missing or differs.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ftp/curl_ftp_client.h"
#include "support/ftp_server.h"
#include "support/temp_dir.h"

namespace kestrava::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kFolders = 20;

struct Way {
  std::string label;
  double seconds = 0;
  int logins = 0;
  int failures = 0;
};

std::string Folder(int i) { return "ordner" + std::to_string(i % kFolders); }
std::string Name(int i) { return "datei" + std::to_string(i) + ".htm"; }

int CheckTree(const test::LiveFtpServer& server, const std::string& tree, const fs::path& local, int files) {
  int failures = 0;
  for (int i = 0; i < files; ++i) {
    const fs::path relative = fs::path(Folder(i)) / Name(i);
    std::error_code error;
    if (!fs::exists(server.Root() / tree / relative, error) ||
        test::ReadFileBytes(server.Root() / tree / relative) != test::ReadFileBytes(local / relative)) {
      ++failures;
    }
  }
  return failures;
}

Way Ours(test::LiveFtpServer& server, const fs::path& local, int files, bool batch) {
  Way way{batch ? "ours, one session per poll" : "ours, one login per file"};
  const std::string tree = batch ? "batch" : "perfile";
  for (int f = 0; f < kFolders; ++f) server.MakeFolder(tree + "/" + Folder(f));
  CurlFtpClient client;
  const FtpLogin login(server.Address(), server.User(), server.Password());
  const int loginsBefore = server.Logins();
  const auto begin = Clock::now();
  if (batch) client.BeginBatch();
  for (int i = 0; i < files; ++i) {
    std::string status;
    const std::string path = (local / Folder(i) / Name(i)).string();
    if (client.UploadOneFile(login, true, path, "/" + tree + "/" + Folder(i), Name(i), status) != 0) {
      ++way.failures;
      if (way.failures == 1) std::fprintf(stderr, "%s\n", status.c_str());
    }
  }
  if (batch) client.EndBatch();
  way.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  way.logins = server.Logins() - loginsBefore;
  way.failures += CheckTree(server, tree, local, files);
  return way;
}

Way Lftp(test::LiveFtpServer& server, const fs::path& local, const fs::path& work, int files, int parallel) {
  Way way{"lftp mirror -R --parallel=" + std::to_string(parallel)};
  const std::string tree = "lftp" + std::to_string(parallel);
  for (int f = 0; f < kFolders; ++f) server.MakeFolder(tree + "/" + Folder(f));
  const fs::path script = work / (tree + ".lftp");
  std::ofstream(script) << "set ftp:ssl-allow no\nset net:max-retries 1\nset ftp:passive-mode on\n"
                        << "open -u '" << server.User() << "," << server.Password() << "' -p " << server.Port() << " "
                        << server.Host() << "\n"
                        << "mirror -R --parallel=" << parallel << " " << local.string() << " /" << tree << "\n"
                        << "quit\n";
  const int loginsBefore = server.Logins();
  const auto begin = Clock::now();
  const std::string command = "lftp -f '" + script.string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) ++way.failures;
  way.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  way.logins = server.Logins() - loginsBefore;
  way.failures += CheckTree(server, tree, local, files);
  return way;
}

int Run(int files) {
  test::TestFtpServer server;
  test::TempDir local("kestrava-bench");
  test::TempDir work("kestrava-bench-work");
  for (int i = 0; i < files; ++i) {
    test::WriteFileBytes(local / Folder(i) / Name(i),
                         "<html>" + std::string(1000, static_cast<char>('a' + i % 26)) + "</html>\n");
  }
  std::vector<Way> ways;
  ways.push_back(Ours(server, local.Path(), files, true));
  ways.push_back(Ours(server, local.Path(), files, false));
  const bool haveLftp = std::system("command -v lftp >/dev/null 2>&1") == 0;
  if (haveLftp) {
    ways.push_back(Lftp(server, local.Path(), work.Path(), files, 1));
    ways.push_back(Lftp(server, local.Path(), work.Path(), files, 4));
  }

  std::printf("pyftpdlib: %d new files of about 1 KB in %d existing folders, one poll\n", files, kFolders);
  int failures = 0;
  for (const auto& way : ways) {
    std::printf("  %-32s %8.1f files/s  %5d logins%s\n", way.label.c_str(), files / way.seconds, way.logins,
                way.failures ? "  FAILED" : "");
    failures += way.failures;
  }
  for (size_t i = 1; i < ways.size(); ++i) {
    std::printf("  ratio batch / %-24s %8.2f\n", ways[i].label.c_str(), ways[i].seconds / ways[0].seconds);
  }
  if (!haveLftp) std::printf("  (lftp not installed: apt-get install lftp)\n");
  return failures;
}

}  // namespace
}  // namespace kestrava::bench

int main(int argc, char** argv) {
  int files = 1000;
  if (argc > 1 && std::atoi(argv[1]) > 0) files = std::atoi(argv[1]);
  return kestrava::bench::Run(files) == 0 ? 0 : 1;
}
