#include "app/headless/output_queue.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>

namespace kestrava {
namespace {

using namespace std::chrono_literals;

std::string ReadAll(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

TEST(OutputQueue, AReaderThatStopsReadingLosesLinesNotTheWriterAndIsToldHowMany) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  constexpr int kLines = 3000;
  const std::string line(99, 'z');  // 100 bytes with its line end: 300 KB, far beyond pipe and queue
  {
    OutputQueue queue(fds[1], 8 * 1024);
    for (int i = 0; i < kLines; ++i) queue.PushLine(line);  // returns although nobody reads
    // Reading again: what was queued comes out, then the count of what was dropped.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (seen.find("ausgelassen") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      seen += ReadAll(fds[0]);
    }
    queue.PushLine("danach");
    queue.Stop(2s);
    seen += ReadAll(fds[0]);

    // One notice each time output flowed again after lines were dropped.
    const std::regex notice(
        R"(\[(\d+) Zeilen der Ausgabe ausgelassen, weil sie nicht gelesen wurde; das Protokoll enthält sie\.\]\n)");
    int dropped = 0;
    for (auto it = std::sregex_iterator(seen.begin(), seen.end(), notice); it != std::sregex_iterator(); ++it) {
      dropped += std::stoi((*it)[1]);
    }
    int written = 0;
    for (std::size_t pos = 0; (pos = seen.find(line + "\n", pos)) != std::string::npos; pos += line.size() + 1) {
      ++written;
    }
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(written + dropped, kLines) << "every line either written whole or counted";
    EXPECT_TRUE(seen.ends_with("danach\n"));
  }
  close(fds[0]);
  close(fds[1]);
}

TEST(OutputQueue, StopGivesUpOnAWriterThatCannotWrite) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  // Full before the queue starts: its first write blocks for good.
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  const std::string block(4096, 'x');
  while (write(fds[1], block.data(), block.size()) > 0) {
  }
  fcntl(fds[1], F_SETFL, 0);
  OutputQueue queue(fds[1]);
  queue.PushLine("hängt");
  queue.Stop(100ms);  // returns: the test would hang here otherwise
  SUCCEED();
  // The abandoned writer still holds the descriptor; leaving both ends open keeps it harmless.
}

}  // namespace
}  // namespace kestrava
