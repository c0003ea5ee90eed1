/*
 * Exercises the inotify folder watcher on Linux the way a poll drives it: Arm on the watched
 * folder, then ScanTree handing each opened folder and its descriptor to Watch, then Collect.
 * Collect returns the folders whose listing changed, the folders that appeared or disappeared at a
 * path, or a request for a full scan. Reset before a rescan within one session, and Forget for a
 * folder no longer at its path, complete the calls a poll makes. Injected options stand in for a
 * low watch limit, a failed inotify start, an overflow and other file system types. The log lines
 * these cases write are checked through RecordingLog.
 */
#if defined(__linux__)
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "engine/folder_tree.h"
#include "engine/folder_watcher_inotify.h"
#include "engine_fakes.h"
#include "support/temp_dir.h"

namespace kestrava {
namespace {

using test::TempDir;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::RecordingLog;
using ::testing::UnorderedElementsAreArray;

// Sorting makes failure messages list the folders in a stable order.
std::vector<std::string> Sorted(const std::unordered_set<std::string>& set) {
  std::vector<std::string> out(set.begin(), set.end());
  std::sort(out.begin(), out.end());
  return out;
}

// A tree "web" with a subfolder "a" holding "b", watched the way a poll does it: every folder is
// watched as the scan opens it.
class WatcherTest : public ::testing::Test {
 protected:
  // logFolder_ is declared before log_, so it is built first, which this initializer needs; keep
  // that member order.
  WatcherTest() : log_(logFolder_.Full("log.txt")) {
    web_.Write("x.htm");
    web_.Write("a/y.htm");
    web_.Write("a/b/z.htm");
    // A folder outside the tree, which the FolderMovedIn case moves in.
    std::filesystem::create_directory(outside_.Full("gast"));
  }

  // Arms the watcher and lists the tree; returns the number of folders listed.
  std::size_t ArmAndScan(InotifyFolderWatcher& watcher, bool noSubfolders = false) {
    watcher.Arm(web_.Folder());
    // Watch is called from inside the scan with the descriptor the scan opened each folder with,
    // so Arm has to come first.
    const TreeScan scan = ScanTree(
        web_.Folder(), noSubfolders, [&](const std::string& folder, int fd) { watcher.Watch(folder, fd); }, 0, 0,
        nullptr);
    return scan.listedFolders;
  }
  // What a poll does before a full scan within the same session.
  void ResetAndScan(InotifyFolderWatcher& watcher) {
    // Unlike ArmAndScan this does not arm again, so tests use it to show behaviour within one
    // session, such as an overflow being logged only once.
    watcher.Reset();
    ScanTree(
        web_.Folder(), false, [&](const std::string& folder, int fd) { watcher.Watch(folder, fd); }, 0, 0, nullptr);
  }

  // Counts the log lines containing part, to check that a message was written once per session.
  std::size_t CountLines(const std::string& part) const {
    const auto lines = log_.Lines();
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
  }

  TempDir web_;
  TempDir outside_;
  TempDir logFolder_;
  RecordingLog log_;
};

// One change to the tree and what Collect must then report: dirty lists folders whose listing
// changed, and replaced lists folders that appeared or disappeared at a path.
struct ChangeCase {
  const char* name;
  std::function<void(const TempDir& web, const TempDir& outside)> change;
  std::vector<std::string> dirty;     // relative to the tree, "" for the root
  std::vector<std::string> replaced;  // the same
};

class WatcherChangeTest : public WatcherTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(WatcherChangeTest, MarksTheFoldersWhoseListingChanged) {
  InotifyFolderWatcher watcher(log_.Log());
  ArmAndScan(watcher);
  EXPECT_FALSE(watcher.Collect().fullScan);  // armed: events from now on

  // The change runs after arming and scanning, so only its own events are collected.
  GetParam().change(web_, outside_);
  const FolderChanges changes = watcher.Collect();
  EXPECT_FALSE(changes.fullScan);
  std::vector<std::string> dirty;
  // An empty entry means the root, taken as web_.Folder() itself. Other entries get a trailing
  // slash to match the watcher's folder paths.
  for (const auto& folder : GetParam().dirty) dirty.push_back(folder.empty() ? web_.Folder() : web_.Full(folder) + "/");
  std::vector<std::string> replaced;
  for (const auto& folder : GetParam().replaced) replaced.push_back(web_.Full(folder) + "/");
  EXPECT_THAT(Sorted(changes.dirty), UnorderedElementsAreArray(dirty));
  EXPECT_THAT(Sorted(changes.replaced), UnorderedElementsAreArray(replaced));
  EXPECT_THAT(watcher.Collect().dirty, IsEmpty());  // taken once
}

void Rename(const TempDir& dir, const std::string& from, const std::string& to) {
  std::filesystem::rename(dir.Full(from), dir.Full(to));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, WatcherChangeTest,
    ::testing::Values(
        ChangeCase{"NewFile", [](auto& w, auto&) { w.Write("neu.htm"); }, {""}, {}},
        ChangeCase{"WrittenDeep", [](auto& w, auto&) { w.Write("a/b/z.htm", "neu"); }, {"a/b"}, {}},
        ChangeCase{"Deleted", [](auto& w, auto&) { w.Remove("a/y.htm"); }, {"a"}, {}},
        ChangeCase{"RenamedWithinAFolder", [](auto& w, auto&) { Rename(w, "a/y.htm", "a/y2.htm"); }, {"a"}, {}},
        ChangeCase{"MovedToAnotherFolder", [](auto& w, auto&) { Rename(w, "a/b/z.htm", "z.htm"); }, {"", "a/b"}, {}},
        ChangeCase{"TimeSet", [](auto& w, auto&) { w.SetTime("x.htm", 1700000000); }, {""}, {}},
        ChangeCase{
            "ModeChanged",
            [](auto& w, auto&) { std::filesystem::permissions(w.Full("x.htm"), std::filesystem::perms::owner_read); },
            {""},
            {}},
        ChangeCase{
            "FolderModeChanged",
            [](auto& w, auto&) { std::filesystem::permissions(w.Full("a/b"), std::filesystem::perms::owner_all); },
            {"a", "a/b"},
            {}},
        ChangeCase{"FolderMadeBelowAFolder", [](auto& w, auto&) { w.MakeFolder("a/neu"); }, {"a"}, {"a/neu"}},
        ChangeCase{"FolderDeleted", [](auto& w, auto&) { w.Remove("a/b"); }, {"a", "a/b"}, {"a/b"}},
        ChangeCase{"FolderMovedOut",
                   [](auto& w, auto& o) { std::filesystem::rename(w.Full("a/b"), o.Full("b")); },
                   {"a"},
                   {"a/b"}},
        ChangeCase{"FolderMovedIn",
                   [](auto& w, auto& o) { std::filesystem::rename(o.Full("gast"), w.Full("gast")); },
                   {""},
                   {"gast"}},
        ChangeCase{"FolderRenamed", [](auto& w, auto&) { Rename(w, "a/b", "a/c"); }, {"a"}, {"a/b", "a/c"}},
        ChangeCase{"FolderSwappedForAFile",
                   [](auto& w, auto&) {
                     // Both a/b and its parent a are dirty, and a/b counts as replaced even though
                     // a file now holds its name.
                     w.Remove("a/b");
                     w.Write("a/b", "jetzt eine Datei");
                   },
                   {"a", "a/b"},
                   {"a/b"}},
        ChangeCase{"HiddenNamesAreNoChange",
                   [](auto& w, auto&) {
                     // Names beginning with a dot leave no folder dirty, even one created and
                     // deleted again in a subfolder.
                     w.Write(".x.htm.swp");
                     w.Write("a/.lock");
                     w.Remove("a/.lock");
                   },
                   {},
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Once the watched root moves away, every Collect asks for a full scan; only a Reset plus a fresh
// scan of the restored folder ends that.
TEST_F(WatcherTest, TheRootMovedAwayAsksForFullScansUntilListedAgain) {
  InotifyFolderWatcher watcher(log_.Log());
  ArmAndScan(watcher);
  EXPECT_FALSE(watcher.Collect().fullScan);
  // A sibling of the tree's folder, named with the process id so that test processes running side
  // by side do not collide.
  const auto away = web_.Path().parent_path() / ("kestrava-weg-" + std::to_string(getpid()));
  std::filesystem::rename(web_.Path(), away);
  EXPECT_TRUE(watcher.Collect().fullScan);
  // Not armed for the folder now at that path until a full scan has listed it.
  EXPECT_TRUE(watcher.Collect().fullScan);
  // The folder is moved back before the rescan, so ResetAndScan lists the original folder again.
  std::filesystem::rename(away, web_.Path());
  ResetAndScan(watcher);
  EXPECT_FALSE(watcher.Collect().fullScan);
}

TEST_F(WatcherTest, AFolderMovedWithinTheTreeIsReportedUnderItsNewNameOnceListedThere) {
  InotifyFolderWatcher watcher(log_.Log());
  ArmAndScan(watcher);
  // The count before the move; it is compared afterwards to show that no watch is added or lost.
  const std::size_t watches = watcher.WatchCountForTest();
  Rename(web_, "a/b", "b2");
  // Consumes the events of the move itself, so the later Collect reports only the new file.
  watcher.Collect();
  // The next poll lists the moved folder under its new name: the same watch now serves that path.
  ScanTree(
      web_.Full("b2"), false, [&](const std::string& folder, int fd) { watcher.Watch(folder, fd); }, 0, 0, nullptr);
  // Forgetting the old path must keep the watch, since the same watch now serves b2.
  watcher.Forget(web_.Full("a/b") + "/");
  EXPECT_EQ(watcher.WatchCountForTest(), watches);
  web_.Write("b2/neu.htm");
  EXPECT_THAT(Sorted(watcher.Collect().dirty), UnorderedElementsAreArray({web_.Full("b2") + "/"}));
  // A folder that left the tree is no longer watched.
  std::filesystem::rename(web_.Full("b2"), outside_.Full("b2"));
  watcher.Collect();
  watcher.Forget(web_.Full("b2") + "/");
  // Once b2 is moved out of the tree and forgotten, its watch is given up, leaving one fewer than
  // before.
  EXPECT_EQ(watcher.WatchCountForTest(), watches - 1);
}

TEST_F(WatcherTest, OnlyTheTopFolderIsWatchedWithOneLevel) {
  InotifyFolderWatcher watcher(log_.Log());
  // With noSubfolders the scan lists only the root, so one folder is listed and one watch made.
  EXPECT_EQ(ArmAndScan(watcher, true), 1u);
  EXPECT_EQ(watcher.WatchCountForTest(), 1u);
}

TEST_F(WatcherTest, AChangeWakesTheCallbackWithoutAPoll) {
  InotifyFolderWatcher watcher(log_.Log());
  std::atomic<int> calls{0};
  // The callback runs on the watcher's own thread, hence the atomic counter.
  watcher.SetChangeCallback([&] { ++calls; });
  ArmAndScan(watcher);
  web_.Write("a/b/neu.htm");
  // Waits at most 500 × 10 ms = 5 s for the callback, and stops as soon as it has fired.
  for (int i = 0; i < 500 && calls == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(calls, 0);
  // Taken by the watcher's thread, still handed to the next poll.
  EXPECT_THAT(Sorted(watcher.Collect().dirty), UnorderedElementsAreArray({web_.Full("a/b") + "/"}));
}

// Each way watching cannot serve: full scans, and one log line that says why.
TEST_F(WatcherTest, TheWatchLimitMeansFullScansWithOneLineNamingTheSetting) {
  InotifyOptions options;
  // A limit of two is below the tree's three folders, so it is reached during the first scan.
  options.watchLimit = 2;
  InotifyFolderWatcher watcher(log_.Log(), options);
  ArmAndScan(watcher);
  EXPECT_TRUE(watcher.Collect().fullScan);
  EXPECT_EQ(watcher.WatchCountForTest(), 0u);  // what watches there were are given back
  ResetAndScan(watcher);
  web_.Write("neu.htm");
  // After Reset within the same session, events are still not used: a full scan, and no second log
  // line.
  EXPECT_TRUE(watcher.Collect().fullScan);
  EXPECT_EQ(CountLines("fs.inotify.max_user_watches"), 1u);
  EXPECT_THAT(log_.Lines(), Contains(HasSubstr("Grenze für überwachte Verzeichnisse erreicht")));
  // Switching on again (perhaps after raising the limit) tries anew and says so again if it fails.
  ArmAndScan(watcher);
  EXPECT_EQ(CountLines("fs.inotify.max_user_watches"), 2u);
}

TEST_F(WatcherTest, AnOverflowMeansOneFullScanThenEventsAgain) {
  InotifyFolderWatcher watcher(log_.Log());
  ArmAndScan(watcher);
  // Stands in for an overflow of the event queue, where events are lost.
  watcher.SimulateOverflowForTest();
  EXPECT_TRUE(watcher.Collect().fullScan);
  EXPECT_EQ(CountLines("übergelaufen"), 1u);
  // After the full scan, Reset and a rescan bring events back, shown by the single dirty folder a.
  ResetAndScan(watcher);
  web_.Write("a/neu.htm");
  const FolderChanges changes = watcher.Collect();
  EXPECT_FALSE(changes.fullScan);
  EXPECT_THAT(Sorted(changes.dirty), UnorderedElementsAreArray({web_.Full("a") + "/"}));
  watcher.SimulateOverflowForTest();
  EXPECT_TRUE(watcher.Collect().fullScan);
  EXPECT_EQ(CountLines("übergelaufen"), 1u);  // once per session
  // Arming again starts a new session, so the next overflow is logged again.
  ArmAndScan(watcher);
  watcher.SimulateOverflowForTest();
  EXPECT_TRUE(watcher.Collect().fullScan);
  EXPECT_EQ(CountLines("übergelaufen"), 2u);
}

TEST_F(WatcherTest, WithoutInotifyEveryPollIsAFullScan) {
  InotifyOptions options;
  // inotify fails to start with EMFILE, which the expected message reports as too many instances.
  options.initError = EMFILE;
  InotifyFolderWatcher watcher(log_.Log(), options);
  ArmAndScan(watcher);
  EXPECT_TRUE(watcher.Collect().fullScan);
  EXPECT_TRUE(watcher.Collect().fullScan);
  EXPECT_THAT(log_.Lines(), Contains("Änderungsmeldungen des Systems (inotify) nicht verfügbar (zu viele Instanzen, "
                                     "Grenze fs.inotify.max_user_instances) – das lokale Verzeichnis wird bei jeder "
                                     "Abfrage ganz gelesen."));
}

// A file system type value as the injected callback returns it, with the name the log line must
// show.
struct FileSystemCase {
  unsigned long magic;
  const char* name;  // empty: a local file system
};

class WatcherFileSystemTest : public WatcherTest, public ::testing::WithParamInterface<FileSystemCase> {};

TEST_P(WatcherFileSystemTest, NetworkAndFuseFileSystemsMeanFullScans) {
  // Only the subfolder "a/b" lies on that file system (a mount below the tree).
  const std::string mounted = web_.Full("a/b") + "/";
  struct stat mountedFolder {};
  ASSERT_EQ(stat(mounted.c_str(), &mountedFolder), 0);
  const unsigned long magic = GetParam().magic;
  InotifyOptions options;
  // Compares inodes to tell the mounted subfolder from the rest. Every other folder gets 0xEF53,
  // the value listed below as ext4.
  options.fileSystemType = [&](int fd) -> unsigned long {
    struct stat folder {};
    fstat(fd, &folder);
    return folder.st_ino == mountedFolder.st_ino ? magic : 0xEF53;
  };
  InotifyFolderWatcher watcher(log_.Log(), options);
  ArmAndScan(watcher);
  // An empty name marks a local type, which is expected to keep using events.
  const bool remote = GetParam().name[0] != '\0';
  // Asked twice: the fallback to full scans holds for later polls, not only the first.
  EXPECT_EQ(watcher.Collect().fullScan, remote);
  EXPECT_EQ(watcher.Collect().fullScan, remote);
  if (remote) {
    EXPECT_THAT(log_.Lines(), Contains("Verzeichnis auf einem Netzwerk- oder FUSE-Dateisystem (" +
                                       std::string(GetParam().name) + "): " + mounted +
                                       " – Änderungen von anderen Rechnern meldet das System dort nicht, daher wird "
                                       "das lokale Verzeichnis bei jeder Abfrage ganz gelesen."));
  } else {
    // A local type writes nothing to the log.
    EXPECT_THAT(log_.Lines(), IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(Types, WatcherFileSystemTest,
                         ::testing::Values(FileSystemCase{0x6969, "NFS"}, FileSystemCase{0xFF534D42, "CIFS"},
                                           FileSystemCase{0xFE534D42, "SMB2"}, FileSystemCase{0x517B, "SMB"},
                                           FileSystemCase{0x65735546, "FUSE"}, FileSystemCase{0x01021997, "9p"},
                                           FileSystemCase{0xEF53, ""} /* ext4 */,
                                           FileSystemCase{0x01021994, ""} /* tmpfs */,
                                           FileSystemCase{0x9123683E, ""} /* btrfs */),
                         [](const auto& info) { return "Type" + std::to_string(info.index); });

TEST(RealFileSystemTest, TheTemporaryFolderIsWatchedLikeAnyLocalFolder) {
  // The tests' own folders lie on a local file system; the real statfs path must not fall back.
  TempDir web;
  TempDir logFolder;
  RecordingLog log(logFolder.Full("log.txt"));
  InotifyFolderWatcher watcher(log.Log());
  // No fileSystemType option is given, so the watcher looks up the type of the real temporary
  // folder itself.
  watcher.Arm(web.Folder());
  ScanTree(
      web.Folder(), false, [&](const std::string& folder, int fd) { watcher.Watch(folder, fd); }, 0, 0, nullptr);
  EXPECT_FALSE(watcher.Collect().fullScan);
  EXPECT_THAT(log.Lines(), IsEmpty());
}

}  // namespace
}  // namespace kestrava
#endif
