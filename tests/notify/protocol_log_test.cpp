#include "notify/protocol_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <sstream>
#include <thread>

#include "util/temp_folder.h"

namespace kestrava {
namespace {

using testing::ReadWholeFile;
using testing::TempFolder;

class FixedClock : public Clock {
 public:
  std::chrono::system_clock::time_point Now() const override { return now; }
  std::chrono::system_clock::time_point now;
};

std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

class ProtocolLogTest : public ::testing::Test {
 protected:
  ProtocolLogTest() { clock_.now = LocalTime(2003, 5, 25, 14, 3, 7); }

  TempFolder tmp_;
  FixedClock clock_;
  std::string path_ = tmp_.Path() + "FTP-Kestrava-Protokoll.txt";
  ProtocolLog log_{path_, clock_, DateTimeFormat{"%d.%m.%Y", "%H:%M:%S"}};
};

TEST_F(ProtocolLogTest, LineIsTimeStampBlankTextCrLf) {
  log_.WriteLog("FTP-Kestrava beendet.");
  log_.WriteLog("");
  EXPECT_EQ(ReadWholeFile(path_), "25.05.2003 14:03:07 FTP-Kestrava beendet.\r\n25.05.2003 14:03:07 \r\n");
}

TEST_F(ProtocolLogTest, ExactlyMidnightWritesTheDateAlone) {
  clock_.now = LocalTime(2003, 5, 26, 0, 0, 0);
  log_.WriteLog("[OK]");
  clock_.now += std::chrono::seconds(1);
  log_.WriteLog("[OK]");
  EXPECT_EQ(ReadWholeFile(path_), "26.05.2003 [OK]\r\n26.05.2003 00:00:01 [OK]\r\n");
}

TEST_F(ProtocolLogTest, ControlCharactersCannotForgeALine) {
  log_.WriteLog(
      "Starte Upload von a\r\n25.05.2003 14:03:07 [OK]\tb\x7F"
      "c\x01");
  log_.WriteLog("NEL\xC2\x85LS\xE2\x80\xA8PS\xE2\x80\xA9 ümlaut");
  EXPECT_EQ(ReadWholeFile(path_),
            "25.05.2003 14:03:07 Starte Upload von a  25.05.2003 14:03:07 [OK] b c \r\n"
            "25.05.2003 14:03:07 NEL LS PS  ümlaut\r\n");
}

TEST_F(ProtocolLogTest, AppendsToExistingLogAndCreatesItAnewAfterDeletion) {
  tmp_.Write("FTP-Kestrava-Protokoll.txt", "alt\r\n");
  log_.WriteLog("eins");
  EXPECT_EQ(ReadWholeFile(path_), "alt\r\n25.05.2003 14:03:07 eins\r\n");
  // The file is not held open between lines: after a deletion the next line starts a fresh log.
  std::filesystem::remove(path_);
  log_.WriteLog("zwei");
  EXPECT_EQ(ReadWholeFile(path_), "25.05.2003 14:03:07 zwei\r\n");
}

TEST_F(ProtocolLogTest, UnwritableLogDropsLinesSilentlyAndLaterLinesArrive) {
  ProtocolLog missingFolder(tmp_.Path() + "fehlt/log.txt", clock_, DateTimeFormat{"%d.%m.%Y", "%H:%M:%S"});
  std::vector<std::string> echoed;
  missingFolder.SetEcho([&](const std::string& line) { echoed.push_back(line); });
  missingFolder.WriteLog("verloren");
  EXPECT_FALSE(std::filesystem::exists(tmp_.Path() + "fehlt"));
  EXPECT_EQ(echoed, std::vector<std::string>{"25.05.2003 14:03:07 verloren"}) << "the echo still sees the line";

  std::filesystem::create_directory(tmp_.Path() + "fehlt");
  missingFolder.WriteLog("angekommen");
  EXPECT_EQ(ReadWholeFile(tmp_.Path() + "fehlt/log.txt"), "25.05.2003 14:03:07 angekommen\r\n");

  EXPECT_FALSE(AppendLine("x", tmp_.Path())) << "a folder cannot take a line";
}

TEST_F(ProtocolLogTest, LinesFromManyThreadsStayWhole) {
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kLines; ++i) log_.WriteLog("Faden " + std::to_string(t) + " Zeile " + std::to_string(i));
    });
  }
  for (auto& thread : threads) thread.join();
  std::istringstream in(ReadWholeFile(path_));
  int count = 0;
  for (std::string line; std::getline(in, line); ++count) {
    ASSERT_TRUE(line.starts_with("25.05.2003 14:03:07 Faden ")) << line;
    ASSERT_TRUE(line.ends_with("\r")) << line;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

TEST(DeleteLogFile, ResetsReadOnlyAndDeletes) {
  TempFolder tmp;
  const std::string path = tmp.Write("log.txt", "x\r\n");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_TRUE(DeleteLogFile(path));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(DeleteLogFile(path)) << "a missing file cannot be deleted";
  EXPECT_FALSE(DeleteLogFile(tmp.MakeFolder("ordner")));
  EXPECT_TRUE(std::filesystem::exists(tmp.Path() + "ordner"));
}

}  // namespace
}  // namespace kestrava
