/*
 * Checks the helpers that turn a settings file path into a profile name, recognise the settings
 * extension, and rename legacy .INI files in place. The rename tests run against real files in a
 * temporary folder.
 */
#include "settings/profiles.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kestrava {
namespace {

using test::ReadFileBytes;
using test::TempDir;

// Everything up to the last slash is dropped, then every occurrence of ".FtpKV" is removed without
// regard to case. A trailing slash therefore leaves an empty name, and other extensions such as
// ".txt" stay.
TEST(ProfileName, NameWithoutFolderAndEveryExtension) {
  EXPECT_EQ(ProfileName("/opt/kestrava/FTP-Kestrava.FtpKV"), "FTP-Kestrava");
  EXPECT_EQ(ProfileName("/d/Jobs/kunde.ftpkv"), "kunde");
  // Both ".FtpKV" parts go, so a doubled extension still gives the bare name.
  EXPECT_EQ(ProfileName("a.FtpKV.FtpKV"), "a");
  EXPECT_EQ(ProfileName("/x/kunde.txt"), "kunde.txt");
  EXPECT_EQ(ProfileName("/x/y.FtpKV/"), "");
  // One pass: what a removal joins together stays.
  EXPECT_EQ(ProfileName(".Ftp.FtpKVKV"), ".FtpKV");
}

// The extension needs its dot: a name that is only "FtpKV" does not count.
TEST(HasSettingsExtension, ComparedWithoutCase) {
  EXPECT_TRUE(HasSettingsExtension("/x/kunde.FtpKV"));
  EXPECT_TRUE(HasSettingsExtension("/x/kunde.FTPKV"));
  EXPECT_FALSE(HasSettingsExtension("/x/kunde.txt"));
  EXPECT_FALSE(HasSettingsExtension("FtpKV"));
}

// The path is taken by reference and rewritten to the new name, and the file's bytes move with it.
// Upper- and lower-case ".ini" both qualify.
TEST(RenameLegacySettingsFile, IniBecomesFtpKv) {
  TempDir tmp;
  std::string path = tmp.Write("x.INI", "alt");
  RenameLegacySettingsFile(path);
  EXPECT_EQ(path, tmp.Folder() + "x.FtpKV");
  EXPECT_EQ(ReadFileBytes(path), "alt");

  std::string lower = tmp.Write("y.ini", "klein");
  RenameLegacySettingsFile(lower);
  EXPECT_EQ(lower, tmp.Folder() + "y.FtpKV");
}

// When a .FtpKV file already exists, neither file is touched and the caller's path still names the
// .INI file.
TEST(RenameLegacySettingsFile, ExistingTargetStaysAndPathIsUnchanged) {
  TempDir tmp;
  std::string path = tmp.Write("x.INI", "alt");
  tmp.Write("x.FtpKV", "neu");
  RenameLegacySettingsFile(path);
  EXPECT_EQ(path, tmp.Folder() + "x.INI");
  EXPECT_EQ(ReadFileBytes(tmp.Folder() + "x.INI"), "alt");
  EXPECT_EQ(ReadFileBytes(tmp.Folder() + "x.FtpKV"), "neu");
}

// A missing .INI file or a file with another extension leaves both the path and the content as
// they were.
TEST(RenameLegacySettingsFile, MissingFileOrOtherExtensionChangesNothing) {
  TempDir tmp;
  std::string missing = tmp.Folder() + "fehlt.INI";
  RenameLegacySettingsFile(missing);
  EXPECT_EQ(missing, tmp.Folder() + "fehlt.INI");
  std::string text = tmp.Write("x.txt", "t");
  RenameLegacySettingsFile(text);
  EXPECT_EQ(text, tmp.Folder() + "x.txt");
  EXPECT_EQ(ReadFileBytes(text), "t");
}

}  // namespace
}  // namespace kestrava
