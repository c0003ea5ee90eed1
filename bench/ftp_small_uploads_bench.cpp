// 1,000 small files, one FTP session each, through CurlFtpClient and through a bare libcurl loop with a
// fresh easy handle per file: the floor any single-session client pays. Both run in the same process
// against the same server, interleaved in blocks so that drift hits both alike.
//
//   build-dir/bench/ftp_small_uploads_bench [FILES] [pyftpdlib|vsftpd ...]
//
// Prints files per second for both and the ratio (ours / bare); exits non-zero when any upload
// failed or a stored file differs.
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "ftp/curl_ftp_client.h"
#include "ftp_bench_servers.h"
#include "support/temp_dir.h"

namespace kestrava::bench {
namespace {

using Clock = std::chrono::steady_clock;

size_t ReadFromFile(char* buffer, size_t size, size_t count, void* file) {
  return std::fread(buffer, size, count, static_cast<FILE*>(file));
}

// The bare loop: what one upload costs with libcurl and nothing else. Its URL carries the folder,
// so curl sends one CWD, as ours does.
bool BareUpload(const test::LiveFtpServer& server, const std::string& localFile, const std::string& remotePath) {
  FILE* file = std::fopen(localFile.c_str(), "rb");
  if (file == nullptr) return false;
  CURL* easy = curl_easy_init();
  const std::string url = "ftp://" + server.Address() + "/" + remotePath;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_USERNAME, server.User().c_str());
  curl_easy_setopt(easy, CURLOPT_PASSWORD, server.Password().c_str());
  curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(easy, CURLOPT_READFUNCTION, &ReadFromFile);
  curl_easy_setopt(easy, CURLOPT_READDATA, file);
  const CURLcode result = curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  std::fclose(file);
  return result == CURLE_OK;
}

int Run(const std::string& serverName, int files) {
  const auto server = StartServer(serverName);
  server->MakeFolder("bare");
  server->MakeFolder("ours");
  test::TempDir local("kestrava-bench");
  std::vector<std::string> localFiles;
  for (int i = 0; i < files; ++i) {
    localFiles.push_back((local / ("datei" + std::to_string(i) + ".htm")).string());
    test::WriteFileBytes(localFiles.back(),
                         "<html>" + std::string(1000, static_cast<char>('a' + i % 26)) + "</html>\n");
  }

  CurlFtpClient client;
  const FtpLogin login{server->Address(), server->User(), server->Password(), false};
  Clock::duration bareTime{}, oursTime{};
  int failures = 0;
  constexpr int kBlock = 50;
  for (int start = 0; start < files; start += kBlock) {
    const int end = std::min(files, start + kBlock);
    auto begin = Clock::now();
    for (int i = start; i < end; ++i) {
      failures += BareUpload(*server, localFiles[i], "bare/datei" + std::to_string(i) + ".htm") ? 0 : 1;
    }
    bareTime += Clock::now() - begin;
    begin = Clock::now();
    for (int i = start; i < end; ++i) {
      std::string status;
      failures +=
          client.UploadOneFile(login, true, localFiles[i], "/ours", "datei" + std::to_string(i) + ".htm", status) == 0
              ? 0
              : 1;
    }
    oursTime += Clock::now() - begin;
  }
  for (int i = 0; i < files; ++i) {
    const std::string name = "datei" + std::to_string(i) + ".htm";
    const std::string expected = test::ReadFileBytes(localFiles[i]);
    if (test::ReadFileBytes(server->Root() / "bare" / name) != expected) ++failures;
    if (test::ReadFileBytes(server->Root() / "ours" / name) != expected) ++failures;
  }

  const double bareRate = files / std::chrono::duration<double>(bareTime).count();
  const double oursRate = files / std::chrono::duration<double>(oursTime).count();
  std::printf("%s: %d files of about 1 KB, one session each\n", server->Name().c_str(), files);
  std::printf("  bare libcurl loop (fresh handle per file): %8.1f files/s\n", bareRate);
  std::printf("  CurlFtpClient::UploadOneFile            : %8.1f files/s\n", oursRate);
  std::printf("  ratio ours / bare                       : %8.3f\n", oursRate / bareRate);
  if (failures > 0) std::printf("  FAILED: %d uploads missing or different\n", failures);
  return failures;
}

}  // namespace
}  // namespace kestrava::bench

int main(int argc, char** argv) {
  int files = 1000;
  if (argc > 1 && std::atoi(argv[1]) > 0) files = std::atoi(argv[1]);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int failures = 0;
  for (const auto& server : kestrava::bench::ChosenServers(argc, argv)) failures += kestrava::bench::Run(server, files);
  curl_global_cleanup();
  return failures == 0 ? 0 : 1;
}
