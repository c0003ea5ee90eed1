/*
 * These tests check ProtocolLog, which appends time-stamped lines to a text file. The fixture pins
 * the clock to one moment and writes into a temporary folder. Each test reads the file back as raw
 * bytes, so the stamp format, the single blank, the CRLF ending and the blanking of control
 * characters are compared exactly. Further tests cover appending to an existing file, recreating a
 * deleted one, file modes, dropped lines on an unwritable path with the echo still called,
 * concurrent writers, and DeleteLogFile.
 */
#include "notify/protocol_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "support/fixed_clock.h"
#include "support/temp_dir.h"

namespace kestrava {
namespace {

using test::FixedClock;
using test::LocalTime;
using test::ReadFileBytes;
using test::TempDir;

class ProtocolLogTest : public ::testing::Test {
 protected:
  // With the date and time formats below, this fixed moment renders as "25.05.2003 14:03:07",
  // which is the stamp every expected line starts with.
  ProtocolLogTest() { clock_.now = LocalTime(2003, 5, 25, 14, 3, 7); }

  TempDir tmp_;
  FixedClock clock_;
  // Members initialise in declaration order. tmp_ and clock_ must come before path_ and log_
  // because both of those are built from them.
  std::string path_ = tmp_.Folder() + "FTP-Kestrava-Protokoll.txt";
  ProtocolLog log_{path_, clock_, DateTimeFormat{"%d.%m.%Y", "%H:%M:%S"}};
};

TEST_F(ProtocolLogTest, LineIsTimeStampBlankTextCrLf) {
  log_.WriteLog("FTP-Kestrava beendet.");
  // Even an empty text yields the full stamp followed by its blank and CRLF.
  log_.WriteLog("");
  EXPECT_EQ(ReadFileBytes(path_), "25.05.2003 14:03:07 FTP-Kestrava beendet.\r\n25.05.2003 14:03:07 \r\n");
}

TEST_F(ProtocolLogTest, ExactlyMidnightWritesTheDateAlone) {
  // At exactly 00:00:00 the time part is left out and only the date and a blank are written. One
  // second later, at 00:00:01, the full stamp returns.
  clock_.now = LocalTime(2003, 5, 26, 0, 0, 0);
  log_.WriteLog("[OK]");
  clock_.now += std::chrono::seconds(1);
  log_.WriteLog("[OK]");
  EXPECT_EQ(ReadFileBytes(path_), "26.05.2003 [OK]\r\n26.05.2003 00:00:01 [OK]\r\n");
}

// CR and LF each become one blank, so injected text cannot start a line that looks like a genuine
// stamped entry. The tab and the other control bytes are likewise replaced one for one, giving "a
// 25..." and "b c ".
TEST_F(ProtocolLogTest, ControlCharactersCannotForgeALine) {
  log_.WriteLog(
      "Starte Upload von a\r\n25.05.2003 14:03:07 [OK]\tb\x7F"
      "c\x01");
  // Each multi-byte sequence after NEL, LS and PS is replaced by a single blank, while an ordinary
  // umlaut passes through unchanged.
  log_.WriteLog("NEL\xC2\x85LS\xE2\x80\xA8PS\xE2\x80\xA9 ümlaut");
  EXPECT_EQ(ReadFileBytes(path_),
            "25.05.2003 14:03:07 Starte Upload von a  25.05.2003 14:03:07 [OK] b c \r\n"
            "25.05.2003 14:03:07 NEL LS PS  ümlaut\r\n");
}

TEST_F(ProtocolLogTest, AppendsToExistingLogAndCreatesItAnewAfterDeletion) {
  tmp_.Write("FTP-Kestrava-Protokoll.txt", "alt\r\n");
  log_.WriteLog("eins");
  // The existing content is kept as it is and the new line is appended after it.
  EXPECT_EQ(ReadFileBytes(path_), "alt\r\n25.05.2003 14:03:07 eins\r\n");
  // The file is not held open between lines: after a deletion the next line starts a fresh log.
  std::filesystem::remove(path_);
  log_.WriteLog("zwei");
  EXPECT_EQ(ReadFileBytes(path_), "25.05.2003 14:03:07 zwei\r\n");
}

// The log names servers, folders and files: other users of the machine must not read it. An
// existing log keeps the mode its owner gave it.
TEST_F(ProtocolLogTest, NewLogIsReadableByItsOwnerOnly) {
  // Clearing the umask means the resulting modes show only what ProtocolLog itself asks for.
  // Otherwise 0600 could simply come from a restrictive mask.
  const mode_t oldMask = ::umask(0);
  log_.WriteLog("eins");
  const std::string shared = tmp_.Write("shared.txt", "");
  ::chmod(shared.c_str(), 0644);
  ProtocolLog sharedLog{shared, clock_, DateTimeFormat{"%d.%m.%Y", "%H:%M:%S"}};
  sharedLog.WriteLog("zwei");
  ::umask(oldMask);

  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(shared.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(ProtocolLogTest, UnwritableLogDropsLinesSilentlyAndLaterLinesArrive) {
  // The parent folder does not exist, and WriteLog must not create it.
  ProtocolLog missingFolder(tmp_.Folder() + "fehlt/log.txt", clock_, DateTimeFormat{"%d.%m.%Y", "%H:%M:%S"});
  std::vector<std::string> echoed;
  missingFolder.SetEcho([&](const std::string& line) { echoed.push_back(line); });
  missingFolder.WriteLog("verloren");
  EXPECT_FALSE(std::filesystem::exists(tmp_.Folder() + "fehlt"));
  EXPECT_EQ(echoed, std::vector<std::string>{"25.05.2003 14:03:07 verloren"}) << "the echo still sees the line";

  // Once the folder exists, the same object writes successfully, so an earlier failure leaves no
  // state that blocks later lines.
  std::filesystem::create_directory(tmp_.Folder() + "fehlt");
  missingFolder.WriteLog("angekommen");
  EXPECT_EQ(ReadFileBytes(tmp_.Folder() + "fehlt/log.txt"), "25.05.2003 14:03:07 angekommen\r\n");

  // AppendLine is the lower-level append and reports failure by returning false. A folder path is
  // one such failure.
  EXPECT_FALSE(AppendLine("x", tmp_.Folder())) << "a folder cannot take a line";
}

// Four threads write 200 lines each into one log at the same time.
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
  std::istringstream in(ReadFileBytes(path_));
  int count = 0;
  // getline splits only on LF, so each line keeps its CR. A line interleaved with another would
  // break the prefix or suffix check, and a count of 4 × 200 = 800 shows no line was lost or
  // merged.
  for (std::string line; std::getline(in, line); ++count) {
    ASSERT_TRUE(line.starts_with("25.05.2003 14:03:07 Faden ")) << line;
    ASSERT_TRUE(line.ends_with("\r")) << line;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

// DeleteLogFile first clears the read-only mode 0444 and then deletes. It returns false for a file
// that is already gone, and it refuses a folder, leaving it in place.
TEST(DeleteLogFile, ResetsReadOnlyAndDeletes) {
  TempDir tmp;
  const std::string path = tmp.Write("log.txt", "x\r\n");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_TRUE(DeleteLogFile(path));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(DeleteLogFile(path)) << "a missing file cannot be deleted";
  EXPECT_FALSE(DeleteLogFile(tmp.MakeFolder("ordner")));
  EXPECT_TRUE(std::filesystem::exists(tmp.Folder() + "ordner"));
}

}  // namespace
}  // namespace kestrava
