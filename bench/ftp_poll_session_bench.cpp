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

#include <algorithm>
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
constexpr int kRounds = 3;

struct Way {
  std::string label;
  double seconds = 0;
  int logins = 0;
  size_t commands = 0;
  int failures = 0;
};

// Files in scan order: folder by folder, as a poll sends them.
int gFiles = 1000;
std::string Folder(int i) { return "ordner" + std::to_string(static_cast<long>(i) * kFolders / gFiles); }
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

Way Ours(test::LiveFtpServer& server, const fs::path& local, int files, bool batch, int round) {
  Way way{batch ? "ours, one session per poll" : "ours, one login per file"};
  const std::string tree = (batch ? "batch" : "perfile") + std::to_string(round);
  for (int f = 0; f < kFolders; ++f) server.MakeFolder(tree + "/ordner" + std::to_string(f));
  CurlFtpClient client;
  const FtpLogin login(server.Address(), server.User(), server.Password());
  const int loginsBefore = server.Logins();
  const size_t commandsBefore = server.Commands().size();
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
  way.commands = server.Commands().size() - commandsBefore;
  way.failures += CheckTree(server, tree, local, files);
  return way;
}

Way Lftp(test::LiveFtpServer& server, const fs::path& local, const fs::path& work, int files, int parallel, int round) {
  Way way{"lftp mirror -R --parallel=" + std::to_string(parallel)};
  const std::string tree = "lftp" + std::to_string(parallel) + "-" + std::to_string(round);
  for (int f = 0; f < kFolders; ++f) server.MakeFolder(tree + "/ordner" + std::to_string(f));
  const fs::path script = work / (tree + ".lftp");
  std::ofstream(script) << "set ftp:ssl-allow no\nset net:max-retries 1\nset ftp:passive-mode on\n"
                        << "open -u '" << server.User() << "," << server.Password() << "' -p " << server.Port() << " "
                        << server.Host() << "\n"
                        << "mirror -R --parallel=" << parallel << " " << local.string() << " /" << tree << "\n"
                        << "quit\n";
  const int loginsBefore = server.Logins();
  const size_t commandsBefore = server.Commands().size();
  const auto begin = Clock::now();
  const std::string command = "lftp -f '" + script.string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) ++way.failures;
  way.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  way.logins = server.Logins() - loginsBefore;
  way.commands = server.Commands().size() - commandsBefore;
  way.failures += CheckTree(server, tree, local, files);
  return way;
}

int Run(int files) {
  gFiles = files;
  test::TestFtpServer server;
  test::TempDir local("kestrava-bench");
  test::TempDir work("kestrava-bench-work");
  for (int i = 0; i < files; ++i) {
    test::WriteFileBytes(local / Folder(i) / Name(i),
                         "<html>" + std::string(1000, static_cast<char>('a' + i % 26)) + "</html>\n");
  }
  // Several rounds, each way once per round in a rotating order, so that the load of a shared
  // machine hits all alike; the median round of each way is reported.
  const bool haveLftp = std::system("command -v lftp >/dev/null 2>&1") == 0;
  const int kinds = haveLftp ? 4 : 2;
  std::vector<std::vector<Way>> runs(kinds);
  for (int round = 0; round < kRounds; ++round) {
    for (int k = 0; k < kinds; ++k) {
      const int kind = (k + round) % kinds;
      if (kind < 2) {
        runs[kind].push_back(Ours(server, local.Path(), files, kind == 0, round));
      } else {
        runs[kind].push_back(Lftp(server, local.Path(), work.Path(), files, kind == 2 ? 1 : 4, round));
      }
    }
  }
  std::vector<Way> ways;
  int failures = 0;
  for (auto& run : runs) {
    for (const auto& way : run) failures += way.failures;
    std::sort(run.begin(), run.end(), [](const Way& a, const Way& b) { return a.seconds < b.seconds; });
    ways.push_back(run[run.size() / 2]);
  }

  std::printf("pyftpdlib: %d new files of about 1 KB in %d existing folders, one poll; median of %d rounds\n", files,
              kFolders, kRounds);
  for (const auto& way : ways) {
    std::printf("  %-32s %8.1f files/s  %5d logins  %6zu commands\n", way.label.c_str(), files / way.seconds,
                way.logins, way.commands);
  }
  if (failures > 0) std::printf("  FAILED: %d files missing or different\n", failures);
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
