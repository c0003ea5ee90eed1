/*
 * These tests cover IniFile, which loads an INI file into memory, answers Read lookups, edits
 * values with Write, renders them with Serialize and stores them with Save. Reading follows
 * profile-string rules: names match regardless of case, unquoted values are trimmed, and only the
 * first section of a name counts. Writing keeps unknown lines and comments, updates a key where it
 * stands, adds new keys after the section's last key, appends new sections at the end and always
 * ends lines with CRLF. The atomic-save fixture checks that Save fills a temporary file in the
 * same folder before replacing the target.
 */
#include "settings/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace kestrava {
namespace {

using test::ReadFileBytes;
using test::TempDir;

// tmp and its file go away when this returns, so Load must already hold the whole content in
// memory.
IniFile FromText(const std::string& text) {
  TempDir tmp;
  return IniFile::Load(tmp.Write("x.ini", text));
}

TEST(IniFileRead, ProfileStringLookup) {
  const IniFile ini = FromText(
      "vorne=ohne Abschnitt\r\n"
      "; Kommentar=kein Schlüssel\n"
      "  [ common ]  \r\n"
      "  Watch  =   1  \r\n"
      "leer=\n"
      "zitat=\"  mit Blanks  \"\n"
      "einzeln='x'\n"
      "halb=\"x\n"
      "watch=2\n"
      "[Anders]\n"
      "Sound=1\n"
      "[COMMON]\n"
      "Sound=5\n");
  // Blanks around the header and key are ignored. Of "Watch" and the later "watch=2" in the same
  // section, the first wins.
  EXPECT_EQ(ini.Read("Common", "WATCH", "-"), "1") << "names match without regard to case, values are trimmed";
  EXPECT_EQ(ini.Read("Common", "leer", "-"), "") << "an empty value is a value";
  // A matching pair of double or single quotes is removed and the blanks inside are kept. An
  // unmatched quote stays part of the value.
  EXPECT_EQ(ini.Read("Common", "zitat", "-"), "  mit Blanks  ");
  EXPECT_EQ(ini.Read("Common", "einzeln", "-"), "x");
  EXPECT_EQ(ini.Read("Common", "halb", "-"), "\"x");
  // A line starting with ";" is a comment, even though it contains "=".
  EXPECT_EQ(ini.Read("Common", "; Kommentar", "-"), "-");
  EXPECT_EQ(ini.Read("Common", "vorne", "-"), "-") << "lines before any section belong to none";
  EXPECT_EQ(ini.Read("Common", "Sound", "-"), "-") << "only the first section of a name counts";
  EXPECT_EQ(ini.Read("Anders", "Sound", "-"), "1");
  EXPECT_EQ(ini.Read("Fehlt", "Sound", "def"), "def");
}

TEST(IniFileRead, MissingFileGivesFallback) {
  const IniFile ini = IniFile::Load("/nonexistent/folder/x.ini");
  EXPECT_EQ(ini.Read("Common", "V", "def"), "def");
  // A file that could not be read leaves an empty document rather than failing.
  EXPECT_EQ(ini.Serialize(), "");
}

TEST(IniFileRead, ByteOrderMarkBeforeFirstSection) {
  // The leading bytes are skipped so the first header is still recognised.
  const IniFile ini = FromText("\xEF\xBB\xBF[Common]\nV=1.5\n");
  EXPECT_EQ(ini.Read("Common", "V", "-"), "1.5");
}

TEST(IniFileWrite, KeepsUnknownLinesAndUpdatesInPlace) {
  IniFile ini = FromText(
      "; Kommentar\n"
      "[Fenster]\n"
      "Links=1\n"
      "[common]\n"
      "watch=0\n"
      "unbekannt=bleibt\n"
      "\n"
      "[Ende]\n"
      "x=y");
  // "watch" in "[common]" is matched without regard to case and keeps its stored spelling. "Neu"
  // goes after that section's last key, before the blank line. The unknown "Zusatz" section is
  // appended at the end, and "x=y" gains the CRLF it lacked.
  ini.Write("Common", "Watch", "1");
  ini.Write("Common", "Neu", "wert");
  ini.Write("Zusatz", "k", "v");
  EXPECT_EQ(ini.Serialize(),
            "; Kommentar\r\n"
            "[Fenster]\r\n"
            "Links=1\r\n"
            "[common]\r\n"
            "watch=1\r\n"
            "unbekannt=bleibt\r\n"
            "Neu=wert\r\n"
            "\r\n"
            "[Ende]\r\n"
            "x=y\r\n"
            "[Zusatz]\r\n"
            "k=v\r\n");
}

TEST(IniFileWrite, EmptySectionGetsKeyRightAfterHeader) {
  IniFile ini = FromText("[Common]\n\n[Other]\na=1\n");
  // A key for an empty section goes straight after the header, ahead of the blank line.
  ini.Write("Common", "V", "1.5");
  EXPECT_EQ(ini.Serialize(), "[Common]\r\nV=1.5\r\n\r\n[Other]\r\na=1\r\n");
}

TEST(IniFileWrite, LineBreaksCannotSplitAValue) {
  IniFile ini;
  // Each CR and LF in a value becomes one blank, so "a\r\n" turns into "a" plus two blanks and no
  // new section can start.
  ini.Write("Common", "FTP", "a\r\n[Böse]\nx=1");
  EXPECT_EQ(ini.Serialize(), "[Common]\r\nFTP=a  [Böse] x=1\r\n");
}

TEST(IniFileSave, LongValueSurvivesWhole) {
  TempDir tmp;
  const std::string path = tmp.Folder() + "lang.FtpKV";
  const std::string value(100000, 'A');  // beyond the 32,767 characters a Windows read returns
  IniFile ini;
  ini.Write("Common", "FTP", value);
  ASSERT_TRUE(ini.Save(path));
  EXPECT_EQ(IniFile::Load(path).Read("Common", "FTP", ""), value);
}

class IniFileAtomicSave : public ::testing::Test {
 protected:
  // The disk holds Watch=0, and Watch=1 exists only in memory, so every test starts with the old
  // file intact.
  void SetUp() override {
    path_ = tmp_.Write("einstellungen.FtpKV", old_);
    ini_ = IniFile::Load(path_);
    ini_.Write("Common", "Watch", "1");
  }

  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tmp_.Folder())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  TempDir tmp_;
  const std::string old_ = "[Common]\r\nWatch=0\r\n";
  std::string path_;
  IniFile ini_;
};

TEST_F(IniFileAtomicSave, FailureBetweenWriteAndRenameKeepsTheOldFile) {
  std::string seenTemporary;
  // The second argument to Save is called with the temporary path after the new content is written
  // and before the target is replaced. Returning false makes Save fail.
  const bool saved = ini_.Save(path_, [&](const std::string& temporary) {
    seenTemporary = temporary;
    // The new content is complete on disk before the old file is touched.
    EXPECT_EQ(ReadFileBytes(temporary), "[Common]\r\nWatch=1\r\n");
    EXPECT_EQ(ReadFileBytes(path_), old_);
    return false;  // a full disk or a failed rename at this point
  });
  EXPECT_FALSE(saved);
  EXPECT_EQ(ReadFileBytes(path_), old_);
  EXPECT_EQ(seenTemporary.rfind(tmp_.Folder(), 0), 0u) << "the temporary file lives in the same folder";
  // A failed save also removes its temporary file.
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"einstellungen.FtpKV"}) << "no temporary file left behind";
}

TEST_F(IniFileAtomicSave, CrashBetweenWriteAndRenameKeepsTheOldFile) {
  // "fast": the child is a fork inside this fixture, so its temporary folder is this one and is removed
  // with it (a re-executed child would leave a folder of its own behind).
  GTEST_FLAG_SET(death_test_style, "fast");
  // _exit ends the forked child at once, without destructors or cleanup, as a crash would. The
  // target must still hold the old content.
  EXPECT_EXIT(ini_.Save(path_, [](const std::string&) -> bool { _exit(7); }), ::testing::ExitedWithCode(7), "");
  EXPECT_EQ(ReadFileBytes(path_), old_);
  EXPECT_EQ(IniFile::Load(path_).Read("Common", "Watch", ""), "0");
}

TEST_F(IniFileAtomicSave, SuccessReplacesContentAndKeepsPermissions) {
  // The existing mode 0640 must carry over to the replacement file. A single folder entry
  // afterwards shows no temporary file is left.
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  ASSERT_TRUE(ini_.Save(path_));
  EXPECT_EQ(ReadFileBytes(path_), "[Common]\r\nWatch=1\r\n");
  struct stat info {};
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(FolderEntries().size(), 1u);
}

TEST_F(IniFileAtomicSave, NewFileIsPrivateAndMissingFolderFails) {
  const std::string fresh = tmp_.Folder() + "neu.FtpKV";
  // A file that did not exist before is created with mode 0600.
  ASSERT_TRUE(ini_.Save(fresh));
  struct stat info {};
  ASSERT_EQ(stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the file holds the FTP password";
  // Save reports a missing parent folder by returning false.
  EXPECT_FALSE(ini_.Save(tmp_.Folder() + "fehlt/x.FtpKV"));
}

// Saving through the link writes to its target, and the link itself stays a link rather than
// becoming a regular file.
TEST_F(IniFileAtomicSave, SymbolicLinkIsFollowed) {
  const std::string link = tmp_.Folder() + "verweis.FtpKV";
  ASSERT_EQ(symlink(path_.c_str(), link.c_str()), 0);
  ASSERT_TRUE(ini_.Save(link));
  struct stat info {};
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(ReadFileBytes(path_), "[Common]\r\nWatch=1\r\n");
}

TEST_F(IniFileAtomicSave, ReadOnlyFileIsNotReplaced) {
  // Root ignores permission bits, so the refusal below could not be observed.
  if (geteuid() == 0) GTEST_SKIP() << "root may write read-only files";
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  // Renaming over a file needs write permission only on the folder, so Save must check the file's
  // own mode to refuse.
  EXPECT_FALSE(ini_.Save(path_));
  EXPECT_EQ(ReadFileBytes(path_), old_);
}

}  // namespace
}  // namespace kestrava
