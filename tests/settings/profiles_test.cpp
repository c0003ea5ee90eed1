#include "settings/profiles.h"

#include <gtest/gtest.h>

#include "util/temp_folder.h"

namespace kestrava {
namespace {

using testing::ReadWholeFile;
using testing::TempFolder;

TEST(ProfileName, NameWithoutFolderAndEveryExtension) {
  EXPECT_EQ(ProfileName("/opt/kestrava/FTP-Kestrava.FtpKV"), "FTP-Kestrava");
  EXPECT_EQ(ProfileName("/d/Jobs/kunde.ftpkv"), "kunde");
  EXPECT_EQ(ProfileName("a.FtpKV.FtpKV"), "a");
  EXPECT_EQ(ProfileName("/x/kunde.txt"), "kunde.txt");
  EXPECT_EQ(ProfileName("/x/y.FtpKV/"), "");
  // One pass: what a removal joins together stays.
  EXPECT_EQ(ProfileName(".Ftp.FtpKVKV"), ".FtpKV");
}

TEST(HasSettingsExtension, ComparedWithoutCase) {
  EXPECT_TRUE(HasSettingsExtension("/x/kunde.FtpKV"));
  EXPECT_TRUE(HasSettingsExtension("/x/kunde.FTPKV"));
  EXPECT_FALSE(HasSettingsExtension("/x/kunde.txt"));
  EXPECT_FALSE(HasSettingsExtension("FtpKV"));
}

TEST(RenameLegacySettingsFile, IniBecomesFtpKv) {
  TempFolder tmp;
  std::string path = tmp.Write("x.INI", "alt");
  RenameLegacySettingsFile(path);
  EXPECT_EQ(path, tmp.Path() + "x.FtpKV");
  EXPECT_EQ(ReadWholeFile(path), "alt");

  std::string lower = tmp.Write("y.ini", "klein");
  RenameLegacySettingsFile(lower);
  EXPECT_EQ(lower, tmp.Path() + "y.FtpKV");
}

TEST(RenameLegacySettingsFile, ExistingTargetStaysAndPathIsUnchanged) {
  TempFolder tmp;
  std::string path = tmp.Write("x.INI", "alt");
  tmp.Write("x.FtpKV", "neu");
  RenameLegacySettingsFile(path);
  EXPECT_EQ(path, tmp.Path() + "x.INI");
  EXPECT_EQ(ReadWholeFile(tmp.Path() + "x.INI"), "alt");
  EXPECT_EQ(ReadWholeFile(tmp.Path() + "x.FtpKV"), "neu");
}

TEST(RenameLegacySettingsFile, MissingFileOrOtherExtensionChangesNothing) {
  TempFolder tmp;
  std::string missing = tmp.Path() + "fehlt.INI";
  RenameLegacySettingsFile(missing);
  EXPECT_EQ(missing, tmp.Path() + "fehlt.INI");
  std::string text = tmp.Write("x.txt", "t");
  RenameLegacySettingsFile(text);
  EXPECT_EQ(text, tmp.Path() + "x.txt");
  EXPECT_EQ(ReadWholeFile(text), "t");
}

}  // namespace
}  // namespace kestrava
