/*
 * Tests path splitting, separator conversion, application folder selection and the FileExists and
 * FolderExists checks. Several tests build real folder trees in a TempDir and redirect
 * XDG_DATA_HOME or HOME with ScopedEnv, which restores the variables when its scope ends.
 */
#include "util/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/file_checks.h"

namespace kestrava {
namespace {

using test::TempDir;

struct SplitCase {
  std::string path;
  std::string folder;
  std::string name;
};

class SplitPathTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitPathTest, SplitsAtTheLastSeparator) {
  // The folder is preset to a marker value, so cases without a "/" show that SplitPath leaves it
  // untouched rather than clearing it.
  std::string folder = "unverändert";
  std::string name;
  SplitPath(GetParam().path, folder, name);
  EXPECT_EQ(folder, GetParam().folder);
  EXPECT_EQ(name, GetParam().name);
}

// Only "/" separates. Without one, the whole input becomes the name and the folder keeps its
// marker, as in the drive-letter case.
INSTANTIATE_TEST_SUITE_P(Cases, SplitPathTest,
                         ::testing::Values(SplitCase{"/a/b.txt", "/a/", "b.txt"},
                                           SplitCase{"b.txt", "unverändert", "b.txt"}, SplitCase{"/a/", "/a/", ""},
                                           SplitCase{"/", "/", ""},
                                           // only "/" separates here; a backslash is part of the name
                                           SplitCase{"/a/b\\c.txt", "/a/", "b\\c.txt"},
                                           SplitCase{"c:\\a\\b.txt", "unverändert", "c:\\a\\b.txt"}));

// Mode 0 turns every "/" into "\", mode 1 turns every "\" into "/", and any other mode returns the
// text unchanged.
TEST(ConvertSlashes, ModesZeroOneAndOther) {
  EXPECT_EQ(ConvertSlashes("a/b\\c", 0), "a\\b\\c");
  EXPECT_EQ(ConvertSlashes("a/b\\c", 1), "a/b/c");
  EXPECT_EQ(ConvertSlashes("a/b\\c", 2), "a/b\\c");
  EXPECT_EQ(ConvertSlashes("a//b", 0), "a\\\\b");  // doubled stays doubled
  EXPECT_EQ(NormalizeSeparators("\\temp\\x"), "/temp/x");
}

TEST(WithTrailingSeparator, AppendsOnlyWhenMissing) {
  EXPECT_EQ(WithTrailingSeparator(""), "/");
  EXPECT_EQ(WithTrailingSeparator("/home/u"), "/home/u/");
  EXPECT_EQ(WithTrailingSeparator("/home/u/"), "/home/u/");
  EXPECT_EQ(WithTrailingSeparator("/"), "/");
  // A trailing backslash does not count as a separator, so a "/" is still appended.
  EXPECT_EQ(WithTrailingSeparator("a\\"), "a\\/");
}

// The test binary is expected to be named util_tests.
TEST(AppFolder, IsTheExecutablesFolderWhenWritable) {
  const std::string exeFolder = ExecutableFolder();
  ASSERT_FALSE(exeFolder.empty());
  EXPECT_EQ(exeFolder.back(), '/');
  char self[4096];
  // readlink does not add a terminating NUL, so the string is built from the returned length `n`.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self);
  ASSERT_GT(n, 0);
  EXPECT_EQ(exeFolder + "util_tests", std::string(self, static_cast<std::size_t>(n)));
  EXPECT_EQ(AppFolder(), AppFolderFor(exeFolder));
  const auto folders = DataFolders();
  ASSERT_FALSE(folders.empty());
  // DataFolders starts with the application folder and ends with a system share folder, and no
  // entry appears twice.
  EXPECT_EQ(folders.front(), AppFolder());
  EXPECT_TRUE(folders.back().ends_with("/share/ftp-kestrava/")) << folders.back();
  EXPECT_EQ(std::set<std::string>(folders.begin(), folders.end()).size(), folders.size()) << "no folder twice";
}

TEST(AppFolder, WritableExecutableFolderHoldsTheFiles) {
  TempDir tmp;
  EXPECT_EQ(AppFolderFor(tmp.Folder()), tmp.Folder());
}

// A folder that does not exist cannot be written, so the user data folder is used and created. The
// inner scope restores XDG_DATA_HOME before the HOME case is tested.
TEST(AppFolder, OtherwiseTheUsersDataFolderCreatedOnDemand) {
  TempDir tmp;
  {
    test::ScopedEnv xdg("XDG_DATA_HOME", tmp.Folder() + "daten");
    EXPECT_EQ(AppFolderFor("/nonexistent-kestrava/bin/"), tmp.Folder() + "daten/FTP-Kestrava/");
    EXPECT_TRUE(FolderExists(tmp.Folder() + "daten/FTP-Kestrava"));
  }
  test::ScopedEnv home("HOME", tmp.Folder() + "heim");
  // A relative XDG_DATA_HOME is ignored, so the folder falls back to HOME/.local/share.
  test::ScopedEnv relative("XDG_DATA_HOME", "relativ");  // not absolute: ignored
  EXPECT_EQ(AppFolderFor("/nonexistent-kestrava/bin/"), tmp.Folder() + "heim/.local/share/FTP-Kestrava/");
  EXPECT_TRUE(FolderExists(tmp.Folder() + "heim/.local/share/FTP-Kestrava/"));
}

TEST(FileChecks, FileExistsEdgeCases) {
  TempDir tmp;
  const std::string dir = tmp.Folder();
  tmp.Write("index.htm");
  tmp.Write(".versteckt.htm");
  tmp.MakeFolder("ordner.htm");
  tmp.MakeFolder("leer");
  tmp.MakeFolder("nur-versteckt");
  tmp.Write("nur-versteckt/.x");
  tmp.Write("mit [klammer].txt");
  tmp.Write("grüße.txt");

  // Covered here: wildcards, hidden names, folders that match a pattern, and paths running through
  // a file.
  EXPECT_FALSE(FileExists(""));
  EXPECT_TRUE(FileExists(dir + "index.htm"));
  EXPECT_FALSE(FileExists(dir + "fehlt.htm"));
  EXPECT_FALSE(FileExists(dir + "ordner.htm")) << "a folder is not a file";
  EXPECT_FALSE(FileExists(dir + ".versteckt.htm")) << "hidden files count as missing";
  EXPECT_TRUE(FileExists(dir + "*.htm"));
  EXPECT_TRUE(FileExists(dir + "ind?x.*"));
  EXPECT_FALSE(FileExists(dir + "*.html"));
  EXPECT_FALSE(FileExists(dir + "ordner.*")) << "a pattern that matches only a folder";
  EXPECT_FALSE(FileExists(dir + ".versteckt*"));
  EXPECT_TRUE(FileExists(dir + "mit [klammer].txt"));
  EXPECT_TRUE(FileExists(dir + "mit [k*"));    // "[" is an ordinary character
  EXPECT_TRUE(FileExists(dir + "gr??e.txt"));  // "?" is one character, umlauts included
  // A path ending in "/" asks whether the folder holds at least one visible file, so an empty
  // folder and one holding only hidden entries give false.
  EXPECT_TRUE(FileExists(dir)) << "a trailing separator stands for every entry";
  EXPECT_FALSE(FileExists(dir + "leer/"));
  EXPECT_FALSE(FileExists(dir + "nur-versteckt/"));
  EXPECT_FALSE(FileExists(dir + "fehlt/*"));
  EXPECT_FALSE(FileExists(dir + "index.htm/x"));
}

TEST(FileChecks, FolderExistsEdgeCases) {
  TempDir tmp;
  const std::string daten = tmp.MakeFolder("Daten");
  tmp.MakeFolder(".versteckt");
  const std::string file = tmp.Write("datei.txt");

  EXPECT_FALSE(FolderExists(""));
  EXPECT_TRUE(FolderExists(daten));
  EXPECT_TRUE(FolderExists(daten + "/"));
  EXPECT_FALSE(FolderExists(file));
  EXPECT_FALSE(FolderExists(tmp.Folder() + ".versteckt"));
  EXPECT_FALSE(FolderExists(tmp.Folder() + ".versteckt/"));
  EXPECT_FALSE(FolderExists(tmp.Folder() + "fehlt"));
  EXPECT_TRUE(FolderExists("/"));
  EXPECT_TRUE(FolderExists(daten + "/.")) << "the folder's own name decides, not the dot";
}

TEST(FileChecks, UnreadableFolderGivesFalse) {
  // Root ignores mode 0, so the unreadable case cannot be produced and the test is skipped.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  TempDir tmp;
  tmp.Write("zu/a.htm");
  const std::string closed = tmp.Folder() + "zu";
  // With mode 0 the folder cannot be listed or entered, so both the pattern and the exact name
  // must give false rather than an error.
  ASSERT_EQ(chmod(closed.c_str(), 0), 0);
  EXPECT_FALSE(FileExists(closed + "/*.htm"));
  EXPECT_FALSE(FileExists(closed + "/a.htm"));
  // Rights are restored here; the TempDir destructor would also restore them.
  chmod(closed.c_str(), 0755);
}

}  // namespace
}  // namespace kestrava
