#include "engine/scanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_fakes.h"
#include "support/temp_dir.h"

namespace kestrava {
namespace {

using test::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

std::vector<std::string> Paths(const FileList& files) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < files.Size(); ++i) out.emplace_back(files.Path(i));
  return out;
}

// The order the scan must give, worked out the long way: list a folder completely, then enter
// its subfolders last-listed first, each with its whole subtree.
void ExpectedOrder(const std::string& folder, std::vector<std::string>& out) {
  std::vector<std::string> subfolders;
  DIR* dir = opendir(folder.c_str());
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name[0] == '.') continue;
    if (std::filesystem::is_directory(folder + name)) {
      subfolders.push_back(folder + name + "/");
    } else {
      out.push_back(folder + name);
    }
  }
  closedir(dir);
  for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) ExpectedOrder(*it, out);
}

TEST(ScanFolderTest, ListsAFolderBeforeItsSubfoldersAndTheseLastListedFirst) {
  TempDir tree;
  for (const char* file : {"f1.htm", "f2.htm", "S1/g1.htm", "S1/T/t1.htm", "S1/g2.htm", "S2/h1.htm", "S3/k1.htm",
                           "S3/U/u1.htm", "S3/V/v1.htm", "f3.htm"}) {
    tree.Write(file);
  }
  std::vector<std::string> expected;
  ExpectedOrder(tree.Folder(), expected);
  ASSERT_EQ(expected.size(), 10u);

  const ScanResult scan = ScanFolder(tree.Folder(), false);
  EXPECT_EQ(Paths(scan.files), expected);
  EXPECT_FALSE(scan.rootUnavailable);
  EXPECT_THAT(scan.unlistedFolders, IsEmpty());
  // Without the trailing separator the paths are the same, each with exactly one separator.
  std::string withoutSeparator = tree.Folder();
  withoutSeparator.pop_back();
  EXPECT_EQ(Paths(ScanFolder(withoutSeparator, false).files), expected);
}

TEST(ScanFolderTest, NoSubfoldersListsTheTopLevelOnly) {
  TempDir tree;
  tree.Write("f1.htm");
  tree.Write("Sub/g1.htm");
  EXPECT_THAT(Paths(ScanFolder(tree.Folder(), true).files), ElementsAre(tree.Full("f1.htm")));
}

TEST(ScanFolderTest, LeavesOutDotNamesInvalidNamesLinkedFoldersAndSpecialFiles) {
  TempDir tree;
  tree.Write(".htaccess");
  tree.Write(".git/config.htm");
  tree.Write("wer?.htm");  // a legal name here, and mirrored
  tree.Write(std::string("bad\xff.htm"));
  tree.Write("echt/a.htm");
  tree.Write("ziel.gif", "12345");
  symlink(tree.Full("echt").c_str(), tree.Full("schleife").c_str());
  symlink(tree.Folder().c_str(), tree.Full("echt/zurueck").c_str());
  symlink(tree.Full("ziel.gif").c_str(), tree.Full("verweis.gif").c_str());
  symlink(tree.Full("fehlt.htm").c_str(), tree.Full("kaputt.htm").c_str());
  mkfifo(tree.Full("rohr.htm").c_str(), 0600);

  const ScanResult scan = ScanFolder(tree.Folder(), false);
  EXPECT_THAT(Paths(scan.files), UnorderedElementsAre(tree.Full("wer?.htm"), tree.Full("ziel.gif"),
                                                      tree.Full("verweis.gif"), tree.Full("echt/a.htm")));
  for (std::size_t i = 0; i < scan.files.Size(); ++i) {
    if (scan.files.Path(i) == tree.Full("verweis.gif")) {
      EXPECT_EQ(scan.files.At(i).size, 5);
    }
  }
  EXPECT_THAT(scan.unlistedFolders, IsEmpty());
  // What was left out although it may matter is reported: the bad name and the folder link,
  // whose contents must not count as vanished.
  std::vector<std::string> skipped;
  for (const SkippedEntry& entry : scan.skipped) skipped.push_back(entry.path);
  EXPECT_THAT(skipped,
              UnorderedElementsAre(tree.Full("bad\xff.htm"), tree.Full("schleife/"), tree.Full("echt/zurueck/")));
  EXPECT_THAT(scan.skippedFolders, UnorderedElementsAre(tree.Full("schleife/"), tree.Full("echt/zurueck/")));
}

// Where a link leads decides whether it is followed; the option follows every link.
TEST(ScanFolderTest, FollowsLinksOnlyIntoTheWatchedFolderUnlessAllAreAllowed) {
  TempDir outside;
  outside.Write("geheim.txt", "schlüssel");
  outside.Write("bilder/1.gif");
  TempDir tree;
  tree.Write("echt.htm");
  tree.Write("sub/innen.htm");
  symlink("echt.htm", tree.Full("relativ.htm").c_str());
  symlink("../sub/innen.htm", tree.Full("sub/zurueck.htm").c_str());
  symlink(outside.Full("geheim.txt").c_str(), tree.Full("notes.txt").c_str());
  symlink("/proc/self/environ", tree.Full("env.txt").c_str());
  symlink(outside.Full("bilder").c_str(), tree.Full("bilder").c_str());
  symlink(tree.Folder().c_str(), tree.Full("sub/kreis").c_str());

  const ScanResult strict = ScanFolder(tree.Folder(), false);
  EXPECT_THAT(Paths(strict.files), UnorderedElementsAre(tree.Full("echt.htm"), tree.Full("relativ.htm"),
                                                        tree.Full("sub/innen.htm"), tree.Full("sub/zurueck.htm")));
  std::vector<std::pair<std::string, SkippedEntry::Reason>> skipped;
  for (const SkippedEntry& entry : strict.skipped) skipped.emplace_back(entry.path, entry.reason);
  using R = SkippedEntry::Reason;
  EXPECT_THAT(skipped, UnorderedElementsAre(std::pair(tree.Full("notes.txt"), R::LinkOutside),
                                            std::pair(tree.Full("env.txt"), R::LinkOutside),
                                            std::pair(tree.Full("bilder/"), R::LinkOutside),
                                            std::pair(tree.Full("sub/kreis/"), R::FolderLink)));
  EXPECT_THAT(strict.skippedFolders, UnorderedElementsAre(tree.Full("bilder/"), tree.Full("sub/kreis/")));

  ScanOptions all;
  all.followAllLinks = true;
  const ScanResult followed = ScanFolder(tree.Folder(), all);
  EXPECT_THAT(Paths(followed.files),
              UnorderedElementsAre(tree.Full("echt.htm"), tree.Full("relativ.htm"), tree.Full("sub/innen.htm"),
                                   tree.Full("sub/zurueck.htm"), tree.Full("notes.txt"), tree.Full("env.txt"),
                                   tree.Full("bilder/1.gif")));
  // The link back to the watched folder would loop: it is not entered.
  ASSERT_EQ(followed.skipped.size(), 1u);
  EXPECT_EQ(followed.skipped[0].path, tree.Full("sub/kreis/"));
  EXPECT_EQ(followed.skipped[0].reason, R::LinkLoop);
}

TEST(ScanFolderTest, ATimeBeyondTheNanosecondRangeIsPinnedNotOverflowed) {
  TempDir tree;
  tree.Write("zukunft.htm");
  const timespec future[2] = {{0, 0}, {std::time_t{10000000000}, 5}};  // the year 2286
  struct stat st {};
  if (utimensat(AT_FDCWD, tree.Full("zukunft.htm").c_str(), future, 0) != 0 ||
      stat(tree.Full("zukunft.htm").c_str(), &st) != 0 || st.st_mtim.tv_sec != future[1].tv_sec) {
    GTEST_SKIP() << "the file system cannot hold such a time";
  }
  const ScanResult scan = ScanFolder(tree.Folder(), false);
  ASSERT_EQ(scan.files.Size(), 1u);
  EXPECT_EQ(scan.files.At(0).mtimeNs, 9223372035999999999LL);
}

TEST(ScanFolderTest, ReportsTimeToTheNanosecondAndSize) {
  TempDir tree;
  tree.Write("a.htm", "abc");
  tree.SetTime("a.htm", 1053864187, 123456789);
  const ScanResult scan = ScanFolder(tree.Folder(), false);
  ASSERT_EQ(scan.files.Size(), 1u);
  EXPECT_EQ(scan.files.At(0).mtimeNs, 1053864187123456789LL);
  EXPECT_EQ(scan.files.At(0).size, 3);
}

TEST(ScanFolderTest, TellsAMissingOrUnusableRootFromAnEmptyOne) {
  TempDir tree;
  EXPECT_FALSE(ScanFolder(tree.Folder(), false).rootUnavailable);
  EXPECT_TRUE(ScanFolder(tree.Full("fehlt"), false).rootUnavailable);
  EXPECT_TRUE(ScanFolder(tree.Write("datei.htm"), false).rootUnavailable);
  // An empty folder text never becomes the file system's root.
  const ScanResult empty = ScanFolder("", false);
  EXPECT_TRUE(empty.rootUnavailable);
  EXPECT_TRUE(empty.files.Empty());
}

class FolderFailureTest : public ::testing::Test {
 protected:
  void TearDown() override { SetFolderOpenFailureForTest(nullptr); }
  TempDir tree_;
};

TEST_F(FolderFailureTest, AFolderThatCannotBeOpenedIsReportedUnlessItIsGone) {
  tree_.Write("a.htm");
  tree_.Write("zu/b.htm");
  tree_.Write("weg/c.htm");
  const std::string closed = tree_.Full("zu") + "/";
  const std::string gone = tree_.Full("weg") + "/";
  SetFolderOpenFailureForTest([&](const std::string& folder) {
    if (folder == closed) return EACCES;
    if (folder == gone) return ENOENT;  // removed between listing and entering: really gone
    return 0;
  });
  const ScanResult scan = ScanFolder(tree_.Folder(), false);
  EXPECT_THAT(Paths(scan.files), ElementsAre(tree_.Full("a.htm")));
  EXPECT_THAT(scan.unlistedFolders, ElementsAre(closed));
  EXPECT_FALSE(scan.rootUnavailable);
}

TEST_F(FolderFailureTest, ARootThatCannotBeOpenedIsUnavailable) {
  tree_.Write("a.htm");
  SetFolderOpenFailureForTest([&](const std::string& folder) { return folder == tree_.Folder() ? EACCES : 0; });
  const ScanResult scan = ScanFolder(tree_.Folder(), false);
  EXPECT_TRUE(scan.rootUnavailable);
  EXPECT_TRUE(scan.files.Empty());
}

TEST_F(FolderFailureTest, AWatchedFolderSwappedOrGoneDuringTheScanMakesTheRootUnavailable) {
  tree_.Write("a.htm");
  tree_.Write("S1/b.htm");
  const std::string away = tree_.Path().string() + "-weg";
  for (const bool replaced : {true, false}) {
    SetFolderOpenFailureForTest([&](const std::string& folder) {
      if (folder != tree_.Folder()) {
        std::filesystem::rename(tree_.Path(), away);
        if (replaced) std::filesystem::create_directory(tree_.Path());
      }
      return 0;
    });
    EXPECT_TRUE(ScanFolder(tree_.Folder(), false).rootUnavailable) << replaced;
    SetFolderOpenFailureForTest(nullptr);
    std::filesystem::remove_all(tree_.Path());
    std::filesystem::rename(away, tree_.Path());
  }
  const ScanResult whole = ScanFolder(tree_.Folder(), false);
  EXPECT_FALSE(whole.rootUnavailable);
  EXPECT_EQ(whole.files.Size(), 2u);
  ASSERT_EQ(whole.folders.size(), 2u);
  EXPECT_EQ(whole.folders[0].path, tree_.Folder());
}

TEST_F(FolderFailureTest, AStopRequestEndsTheScanBeforeTheNextFolderAndMarksItCancelled) {
  tree_.Write("a.htm");
  tree_.Write("S1/b.htm");
  tree_.Write("S2/c.htm");
  std::atomic<bool> stop{false};
  std::vector<std::string> opened;
  SetFolderOpenFailureForTest([&](const std::string& folder) {
    opened.push_back(folder);
    stop = true;  // the program starts ending while the root is being listed
    return 0;
  });
  const ScanResult scan = ScanFolder(tree_.Folder(), false, 0, 0, &stop);
  EXPECT_TRUE(scan.cancelled);
  EXPECT_THAT(opened, ElementsAre(tree_.Folder()));
  EXPECT_FALSE(ScanFolder(tree_.Folder(), false).cancelled);
}

// A real failure, also when running as root: a folder whose full path exceeds the system's
// path limit can be seen in its parent but not opened.
TEST_F(FolderFailureTest, AFolderBeyondThePathLimitIsReportedUnlisted) {
  const std::string longName(250, 'd');
  int fd = open(tree_.Folder().c_str(), O_RDONLY | O_DIRECTORY);
  std::string deepest = tree_.Folder();
  std::vector<int> fds;
  while (deepest.size() < PATH_MAX) {
    ASSERT_EQ(mkdirat(fd, longName.c_str(), 0700), 0);
    const int child = openat(fd, longName.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(child, 0);
    fds.push_back(fd);
    fd = child;
    deepest += longName + "/";
  }
  const int file = openat(fd, "tief.htm", O_CREAT | O_WRONLY, 0600);
  close(file);

  const ScanResult scan = ScanFolder(tree_.Folder(), false);
  EXPECT_THAT(scan.unlistedFolders, ElementsAre(deepest));
  EXPECT_TRUE(scan.files.Empty());

  // Clean up from the inside out; paths this long cannot be removed by name.
  unlinkat(fd, "tief.htm", 0);
  close(fd);
  while (!fds.empty()) {
    unlinkat(fds.back(), longName.c_str(), AT_REMOVEDIR);
    close(fds.back());
    fds.pop_back();
  }
}

}  // namespace
}  // namespace kestrava
