// Streams large files through CurlFtpClient and prints MB/s and the process's peak memory after each
// size: the peak must stay flat whatever the file size, since the file is never held in memory.
//
//   build-dir/bench/ftp_stream_bench [SIZE_MIB ...] [--ascii] [pyftpdlib|vsftpd ...]
//
// Default sizes 64 and 1024 MiB, binary; --ascii also sends each file as text (line ends converted).
// Needs twice the largest size free below the temporary folder (local file and stored copy).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ftp/curl_ftp_client.h"
#include "ftp_bench_servers.h"
#include "support/temp_dir.h"

namespace kestrava::bench {
namespace {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

// Starts a new peak (VmHWM) from the present memory use, so that each upload's own peak shows and
// not the making of the file before it.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Text-like bytes with LF line ends, written in 1 MiB pieces so that making the file costs no memory.
void MakeFile(const std::filesystem::path& file, long mebibytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  std::mt19937 random(17);
  std::string piece(1 << 20, ' ');
  for (long m = 0; m < mebibytes; ++m) {
    for (size_t i = 0; i < piece.size(); ++i) piece[i] = (i % 64 == 63) ? '\n' : static_cast<char>('a' + random() % 26);
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  }
}

int Run(const std::string& serverName, const std::vector<long>& sizes, bool ascii) {
  const auto server = StartServer(serverName);
  test::TempDir local("kestrava-bench");
  CurlFtpClient client;
  const FtpLogin login{server->Address(), server->User(), server->Password(), false};
  int failures = 0;
  std::printf("%s:\n", server->Name().c_str());
  for (const long mebibytes : sizes) {
    const auto file = local / "gross.bin";
    MakeFile(file, mebibytes);
    for (const bool binary : ascii ? std::vector<bool>{true, false} : std::vector<bool>{true}) {
      std::string status;
      ResetPeak();
      const long before = StatusKiB("VmRSS");
      const auto begin = std::chrono::steady_clock::now();
      const int result = client.UploadOneFile(login, binary, file.string(), "", "gross.bin", status);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
      std::error_code ignored;
      const auto stored = std::filesystem::file_size(server->Root() / "gross.bin", ignored);
      const auto expected = static_cast<std::uintmax_t>(mebibytes) << 20;
      const bool complete = result == 0 && (binary ? stored == expected : stored > 0);
      if (!complete) ++failures;
      std::printf("  %5ld MiB %-6s: %7.1f MB/s (%6.2f s), RSS before %ld KiB, peak during upload %ld KiB%s\n",
                  mebibytes, binary ? "binary" : "ascii", static_cast<double>(expected) / 1e6 / seconds, seconds,
                  before, StatusKiB("VmHWM"), complete ? "" : ("  FAILED: " + status).c_str());
      std::filesystem::remove(server->Root() / "gross.bin", ignored);
    }
    std::filesystem::remove(file);
  }
  return failures;
}

}  // namespace
}  // namespace kestrava::bench

int main(int argc, char** argv) {
  std::vector<long> sizes;
  bool ascii = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--ascii") ascii = true;
    if (std::atol(argv[i]) > 0) sizes.push_back(std::atol(argv[i]));
  }
  if (sizes.empty()) sizes = {64, 1024};
  int failures = 0;
  for (const auto& server : kestrava::bench::ChosenServers(argc, argv)) {
    failures += kestrava::bench::Run(server, sizes, ascii);
  }
  return failures == 0 ? 0 : 1;
}
