/*
 * Checks BuildRemoteTarget, which maps a local file below the watched folder to a remote dir, a
 * remote file name and a display address, and checks ApplyNameCase. The table pins down the
 * joining rules. Top-level files take the remote dir unchanged, while files in subfolders add the
 * subfolder path with a trailing slash. Backslashes in the remote dir become slashes, but a
 * backslash inside a local name stays. The local folder prefix matches without regard to case. The
 * case choice converts the base dir, the subfolders and the name, umlauts included.
 */
#include "engine/remote_target.h"

#include <gtest/gtest.h>

namespace kestrava {
namespace {

struct TargetCase {
  std::string name;
  std::string path;
  std::string localFolder;
  std::string remoteDir;
  int caseChoice;
  std::string expectedDir;
  std::string expectedFile;
  std::string expectedAddress;
};

class RemoteTargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(RemoteTargetTest, MirrorsThePathBelowTheRemoteDirectory) {
  const TargetCase& c = GetParam();
  const auto target = BuildRemoteTarget(c.path, c.localFolder, c.remoteDir, "S", c.caseChoice);
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(target->remoteDir, c.expectedDir);
  EXPECT_EQ(target->remoteFile, c.expectedFile);
  EXPECT_EQ(target->displayAddress, c.expectedAddress);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteTargetTest,
    ::testing::Values(
        TargetCase{"LowerCaseInSubfolder", "/web/Sub/Index.HTM", "/web/", "/htdocs", 2, "/htdocs/sub/", "index.htm",
                   "ftp://S/htdocs/sub/index.htm"},
        TargetCase{"TopLevelFile", "/web/a.htm", "/web/", "/htdocs", 0, "/htdocs", "a.htm", "ftp://S/htdocs/a.htm"},
        TargetCase{"RootRemoteDir", "/web/Sub/a.htm", "/web/", "/", 0, "/Sub/", "a.htm", "ftp://S/Sub/a.htm"},
        TargetCase{"RootRemoteDirLowerCase", "/web/Sub/a.htm", "/web/", "/", 2, "/sub/", "a.htm", "ftp://S/sub/a.htm"},
        TargetCase{"EmptyRemoteDir", "/web/a.htm", "/web/", "", 0, "", "a.htm", "ftp://S//a.htm"},
        TargetCase{"RemoteDirWithTrailingSlash", "/web/Sub/a.htm", "/web/", "/htdocs/", 0, "/htdocs//Sub/", "a.htm",
                   "ftp://S/htdocs//Sub/a.htm"},
        TargetCase{"UpperCaseConvertsBaseDirectory", "/web/a.htm", "/web/", "/htdocs", 1, "/HTDOCS", "A.HTM",
                   "ftp://S/HTDOCS/A.HTM"},
        TargetCase{"RelativeRemoteDir", "/web/a/b/c.gif", "/web/", "docs", 0, "docs/a/b/", "c.gif",
                   "ftp://S/docs/a/b/c.gif"},
        TargetCase{"BackslashesInRemoteDir", "/web/Sub/a.htm", "/web/", "\\htdocs", 0, "/htdocs/Sub/", "a.htm",
                   "ftp://S/htdocs/Sub/a.htm"},
        TargetCase{"LocalFolderMatchedWithoutCase", "/Web/Sub/a.htm", "/web/", "/h", 0, "/h/Sub/", "a.htm",
                   "ftp://S/h/Sub/a.htm"},
        TargetCase{"LocalFolderWithoutTrailingSeparator", "/web/Sub/a.htm", "/web", "/h", 0, "/h/Sub/", "a.htm",
                   "ftp://S/h/Sub/a.htm"},
        TargetCase{"UmlautsChangeCaseToo", "/web/Ärger/Öl.htm", "/web/", "/h", 2, "/h/ärger/", "öl.htm",
                   "ftp://S/h/ärger/öl.htm"},
        TargetCase{"BackslashInALocalFolderNameIsNoSeparator", "/web/a\\b/x.htm", "/web/", "\\h", 0, "/h/a\\b/",
                   "x.htm", "ftp://S/h/a\\b/x.htm"},
        TargetCase{"QuestionMarkIsAName", "/web/wer?.htm", "/web/", "/h", 0, "/h", "wer?.htm", "ftp://S/h/wer?.htm"}),
    [](const auto& info) { return info.param.name; });

TEST(RemoteTargetTest, PathsOutsideTheLocalFolderHaveNoTarget) {
  EXPECT_FALSE(BuildRemoteTarget("/other/a.htm", "/web/", "/h", "S", 0).has_value());
  // A folder whose name merely begins like the watched one is outside it.
  EXPECT_FALSE(BuildRemoteTarget("/web2/a.htm", "/web", "/h", "S", 0).has_value());
}

TEST(RemoteTargetTest, DisplayAddressUsesTheSchemeTheUserGave) {
  const struct {
    const char* server;
    const char* address;
  } cases[] = {{"S", "ftp://S/h/a.htm"},
               {"ftp://S", "ftp://S/h/a.htm"},
               {"ftpes://S:2121", "ftpes://S:2121/h/a.htm"},
               {"FTPS://S", "ftps://S/h/a.htm"},
               {"sftp://S", "sftp://S/h/a.htm"}};
  for (const auto& c : cases) {
    const auto target = BuildRemoteTarget("/web/a.htm", "/web/", "/h", c.server, 0);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->displayAddress, c.address) << c.server;
  }
}

TEST(ApplyNameCaseTest, FollowsTheCaseChoice) {
  EXPECT_EQ(ApplyNameCase("Index.Htm", 0), "Index.Htm");
  EXPECT_EQ(ApplyNameCase("Index.Htm", 1), "INDEX.HTM");
  EXPECT_EQ(ApplyNameCase("Index.Htm", 2), "index.htm");
  // A choice outside 0 to 2 leaves the name as it is.
  EXPECT_EQ(ApplyNameCase("Index.Htm", 7), "Index.Htm");
}

}  // namespace
}  // namespace kestrava
