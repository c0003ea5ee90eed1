// Polls that re-list only the folders the watcher marked must give what a full scan gives: the same
// snapshot and the same transfers in the same order, whatever happened to the tree.
#if defined(__linux__)
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/folder_watcher_inotify.h"
#include "engine/poller.h"
#include "engine/transfer.h"
#include "engine_fakes.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;
using ::testing::ElementsAreArray;
using testing::FakeFtpClient;
using testing::FakeHost;
using testing::FixedClock;
using ::testing::IsEmpty;
using testing::RecordingLog;

void WatchSettings(Settings& settings, const std::string& folder) {
  settings.SetText(Field::ServerName, "S");
  settings.SetText(Field::RemoteDir, "/h");
  settings.SetText(Field::LocalFolder, folder);
  settings.SetText(Field::TextTypes, ".htm .txt");
  settings.SetText(Field::BinaryTypes, ".gif");
  settings.SetText(Field::IgnorePatterns, "\\entwurf");
  settings.SetChecked(Check::IgnoreErrors, true);
}

std::vector<std::string> Entries(const FileList& files) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < files.Size(); ++i) {
    const FileInfo file = files.At(i);
    out.push_back(std::string(file.path) + " " + std::to_string(file.mtimeNs) + " " + std::to_string(file.size));
  }
  return out;
}

// One engine: its own FTP stand-in, host and log, and a poller with or without a watcher.
struct Engine {
  Engine(Settings& settings, const std::string& logPath, bool watched)
      : log(logPath),
        transfer(settings, ftp, log.Log(), host, clock, testing::kGermanFormat),
        watcher(watched ? std::make_unique<InotifyFolderWatcher>(log.Log()) : nullptr),
        poller(settings, transfer, log.Log(), host, watcher.get()) {}

  FakeFtpClient ftp;
  FakeHost host;
  FixedClock clock;
  RecordingLog log;
  ChangeTransfer transfer;
  std::unique_ptr<InotifyFolderWatcher> watcher;
  Poller poller;
};

class WatchedPollTest : public ::testing::TestWithParam<unsigned> {
 protected:
  WatchedPollTest() {
    WatchSettings(settings_, web_.Folder());
    watched_ = std::make_unique<Engine>(settings_, logs_.Full("watched.txt"), true);
    full_ = std::make_unique<Engine>(settings_, logs_.Full("full.txt"), false);
  }
  ~WatchedPollTest() override { SetFolderOpenFailureForTest(nullptr); }

  void SwitchOn() {
    watched_->poller.TakeSnapshot(stopping_);
    full_->poller.TakeSnapshot(stopping_);
    ASSERT_EQ(Entries(watched_->poller.Snapshot()), Entries(full_->poller.Snapshot()));
  }

  // Both engines poll the same tree; everything they did must be the same.
  void PollBoth() {
    watched_->ftp.Clear();
    full_->ftp.Clear();
    watched_->log.Clear();
    full_->log.Clear();
    const Poller::Outcome watchedOutcome = watched_->poller.PollFileSystem(stopping_);
    const Poller::Outcome fullOutcome = full_->poller.PollFileSystem(stopping_);
    ASSERT_EQ(watchedOutcome, fullOutcome);
    lastOutcome_ = watchedOutcome;
    ASSERT_THAT(watched_->ftp.Summary(), ElementsAreArray(full_->ftp.Summary()));
    ASSERT_THAT(watched_->log.Lines(), ElementsAreArray(full_->log.Lines()));
    ASSERT_THAT(Entries(watched_->poller.Snapshot()), ElementsAreArray(Entries(full_->poller.Snapshot())));
    const Poller::ScanFacts& facts = watched_->poller.LastScan();
    if (facts.ran && !facts.full) ++partialPolls_;
    retries_ += watched_->poller.Pending().Size();
  }

  std::vector<std::string> Folders(const fs::path& below) const {
    std::vector<std::string> out{below.string()};
    for (const auto& entry : fs::recursive_directory_iterator(below)) {
      std::error_code loop;  // links may point at themselves
      if (entry.is_directory(loop) && !entry.is_symlink()) out.push_back(entry.path().string());
    }
    return out;
  }
  std::size_t FoldersWithLinks() const {
    std::size_t count = 0;
    for (const auto& folder : Folders(web_.Path())) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name[0] != '.' && entry.is_symlink()) {
          ++count;
          break;
        }
      }
    }
    return count;
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(web_.Path())) {
      std::error_code loop;
      if (entry.is_regular_file(loop)) out.push_back(entry.path().string());
    }
    return out;
  }

  TempDir web_;
  TempDir outside_;
  TempDir logs_;
  Settings settings_;
  std::unique_ptr<Engine> watched_;
  std::unique_ptr<Engine> full_;
  const std::atomic<bool> stopping_{false};
  Poller::Outcome lastOutcome_ = Poller::Outcome::Committed;
  int partialPolls_ = 0;
  std::size_t retries_ = 0;  // pending transfers seen after the polls
};

// Random operations on a tree, a poll after every one to three of them.
class RandomTree {
 public:
  RandomTree(unsigned seed, const TempDir& web, const TempDir& outside) : random_(seed), web_(web), outside_(outside) {}

  std::string Name(const char* stem) {
    static const char* const kExtensions[] = {".htm", ".gif", ".txt", ".dat", ""};
    return stem + std::to_string(Pick(6)) + kExtensions[Pick(5)];
  }
  std::size_t Pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  template <typename T>
  const T& PickOf(const std::vector<T>& items) {
    return items[Pick(items.size())];
  }

  // Returns a short description for the failure trace.
  std::string Step(const std::vector<std::string>& folders, const std::vector<std::string>& files) {
    const fs::path folder = PickOf(folders);
    std::error_code ignored;
    switch (Pick(15)) {
      case 0:
      case 1: {
        const fs::path file = folder / Name("d");
        if (fs::is_directory(file, ignored)) return "skip";
        test::WriteFileBytes(file, std::string(Pick(40), 'x'));
        return "write " + file.string();
      }
      case 2:
        if (files.empty()) return "skip";
        {
          const fs::path file = PickOf(files);
          fs::remove(file);
          return "delete " + file.string();
        }
      case 3:
        if (files.empty()) return "skip";
        {
          const fs::path from = PickOf(files);
          const fs::path to = fs::path(PickOf(folders)) / Name("r");
          if (fs::is_directory(to, ignored)) return "skip";
          fs::rename(from, to, ignored);
          return "rename " + from.string() + " -> " + to.string();
        }
      case 4:
        if (files.empty()) return "skip";
        {
          const fs::path file = PickOf(files);
          const auto now = fs::last_write_time(file);
          fs::last_write_time(file, now + std::chrono::seconds(Pick(3) + 1));
          return "touch " + file.string();
        }
      case 5: {
        const fs::path made = folder / Name("o");
        fs::create_directories(made, ignored);
        return "mkdir " + made.string();
      }
      case 6:
      case 7: {
        // A folder moved elsewhere in the tree (never into itself).
        if (folder == web_.Path()) return "skip";
        const fs::path target = PickOf(folders);
        if (target.string().starts_with(folder.string())) return "skip";
        const fs::path to = fs::path(target) / Name("m");
        if (fs::exists(fs::symlink_status(to))) return "skip";
        fs::rename(folder, to);
        return "move folder " + folder.string() + " -> " + to.string();
      }
      case 8: {
        if (folder == web_.Path()) return "skip";
        const fs::path to = outside_.Path() / ("aus" + std::to_string(++outCount_));
        fs::rename(folder, to);
        return "move out " + folder.string();
      }
      case 9: {
        std::vector<std::string> away;
        for (const auto& entry : fs::directory_iterator(outside_.Path())) away.push_back(entry.path().string());
        if (away.empty()) return "skip";
        const fs::path from = PickOf(away);
        const fs::path to = folder / Name("h");
        if (fs::exists(fs::symlink_status(to))) return "skip";
        fs::rename(from, to);
        return "move in " + to.string();
      }
      case 10: {
        // A folder swapped for a file of the same name.
        if (folder == web_.Path()) return "skip";
        fs::remove_all(folder);
        test::WriteFileBytes(folder, "war ein Ordner");
        return "folder to file " + folder.string();
      }
      case 11:
        if (files.empty()) return "skip";
        {
          // And a file swapped for a folder holding a file.
          const fs::path file = PickOf(files);
          fs::remove(file);
          test::WriteFileBytes(file / "innen.htm", "war eine Datei");
          return "file to folder " + file.string();
        }
      case 14:
        if (files.empty()) return "skip";
        {
          // A link to a file counts as that file: a change of its target changes this folder's listing.
          const fs::path link = folder / Name("l");
          if (fs::exists(fs::symlink_status(link))) return "skip";
          switch (Pick(4)) {
            case 0: {
              // Leading out of the folder: skipped and named once in the log.
              const fs::path target = outside_.Path() / ("ziel" + std::to_string(Pick(3)));
              if (!fs::exists(target)) test::WriteFileBytes(target, "draussen");
              fs::create_symlink(target, link);
              return "link out " + link.string();
            }
            case 1:
              // A folder link is not entered; what lies below it is not seen.
              fs::create_directory_symlink(PickOf(folders), link);
              return "folder link " + link.string();
            default:
              fs::create_symlink(PickOf(files), link);
              return "link " + link.string();
          }
        }
      case 12: {
        // Names beginning with "." are never mirrored, so they change nothing; a name that is not
        // UTF-8 is named in the log once.
        test::WriteFileBytes(folder / ".sperre", "x");
        fs::remove(folder / ".sperre");
        if (Pick(2) == 0) test::WriteFileBytes(folder / "kaputt\xff.htm", "x");
        return "hidden " + folder.string();
      }
      default: {
        fs::remove_all(folder / Name("o"), ignored);
        return "remove folder below " + folder.string();
      }
    }
  }

 private:
  std::mt19937 random_;
  const TempDir& web_;
  const TempDir& outside_;
  int outCount_ = 0;
};

TEST_P(WatchedPollTest, RandomChangesGiveWhatAFullScanGives) {
  for (const char* file : {"a.htm", "b.gif", "s1/c.htm", "s1/t/d.htm", "s2/e.txt", "s2/u/v/f.htm", "s3/g.htm"}) {
    web_.Write(file);
  }
  SwitchOn();
  RandomTree tree(GetParam(), web_, outside_);
  std::vector<std::string> steps;
  // For a while the server refuses some names: those transfers stay pending and are retried on
  // their schedule, by both engines alike, also in polls where nothing changed.
  std::vector<std::string> refused{"c.htm", "innen.htm"};
  for (int i = 0; i < 6; ++i) {
    for (const char* stem : {"d", "r"}) refused.push_back(stem + std::to_string(i) + ".htm");
  }
  for (int round = 0; round < 60; ++round) {
    for (const std::string& name : refused) {
      for (Engine* engine : {watched_.get(), full_.get()}) {
        if (round == 15) engine->ftp.FailOn(name);
        if (round == 35) engine->ftp.SucceedOn(name);
      }
    }
    const std::size_t operations = tree.Pick(3) + 1;
    for (std::size_t i = 0; i < operations; ++i) steps.push_back(tree.Step(Folders(web_.Path()), Files()));
    SCOPED_TRACE("seed " + std::to_string(GetParam()) + ", after: " + steps.back());
    ASSERT_NO_FATAL_FAILURE(PollBoth());
    if (round % 10 == 9) {
      const bool committed = lastOutcome_ == Poller::Outcome::Committed;
      ASSERT_NO_FATAL_FAILURE(PollBoth());
      // Nothing happened since a committed poll: only the folders holding links are read again
      // (an outage is looked at again whole), unless a retry is due.
      if (committed && watched_->poller.Pending().Size() == 0) {
        const std::size_t linking = FoldersWithLinks();
        EXPECT_EQ(watched_->poller.LastScan().ran, linking > 0);
        if (linking > 0) {
          EXPECT_EQ(watched_->poller.LastScan().listed, linking);
        }
      }
    }
  }
  // The point of it all: most polls read only part of the tree.
  EXPECT_GT(partialPolls_, 30);
  EXPECT_GT(retries_, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, WatchedPollTest, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

TEST_F(WatchedPollTest, TwoFoldersSwappingNamesKeepNothingOfWhatStoodThereBefore) {
  // Both hold a subfolder of the same name; remembered subfolders must not be taken over.
  web_.Write("x/innen/eins.htm", "1");
  web_.Write("y/innen/zwei.htm", "22");
  web_.Write("y/innen/tiefer/drei.htm", "333");
  SwitchOn();
  fs::rename(web_.Full("x"), web_.Full("zwischen"));
  fs::rename(web_.Full("y"), web_.Full("x"));
  fs::rename(web_.Full("zwischen"), web_.Full("y"));
  ASSERT_NO_FATAL_FAILURE(PollBoth());
  EXPECT_FALSE(watched_->poller.LastScan().full);
  EXPECT_EQ(watched_->ftp.Summary().size(), 6u);
  // And the swapped folders are watched under their new names.
  web_.Write("x/innen/tiefer/drei.htm", "geändert");
  ASSERT_NO_FATAL_FAILURE(PollBoth());
  EXPECT_THAT(watched_->ftp.Summary(), ElementsAreArray({"upload /h/x/innen/tiefer/|drei.htm"}));
}

TEST_F(WatchedPollTest, AFailedUploadIsRetriedOnItsScheduleWithoutAnyChangeAndAnIdlePollWritesNoBaseline) {
  const ScopedEnv state("XDG_STATE_HOME", logs_.Full("state"));
  watched_->poller.SetSettingsFile(logs_.Full("watched.FtpKV"));
  full_->poller.SetSettingsFile(logs_.Full("full.FtpKV"));
  web_.Write("a.htm");
  web_.Write("s/b.htm");
  SwitchOn();
  const std::string baseline = watched_->poller.BaselineFile();
  // Saved atomically: a new file, so a new inode, at every write.
  auto Written = [&] {
    struct stat st {};
    return stat(baseline.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  for (Engine* engine : {watched_.get(), full_.get()}) engine->ftp.FailOn("b.htm");
  web_.Write("s/b.htm", "neu");
  ASSERT_NO_FATAL_FAILURE(PollBoth());
  EXPECT_THAT(watched_->ftp.Summary(), ElementsAreArray({"upload /h/s/|b.htm"}));
  // Tried again at the next poll, then after two, then after four: nothing changed meanwhile,
  // yet a due retry runs the poll, and the polls in between read nothing and write nothing.
  std::vector<int> attempts;
  for (int poll = 1; poll <= 7; ++poll) {
    const auto before = Written();
    ASSERT_NO_FATAL_FAILURE(PollBoth());
    if (!watched_->ftp.Summary().empty()) {
      attempts.push_back(poll);
      EXPECT_NE(Written(), before);  // one more failure in a row recorded
      EXPECT_TRUE(watched_->poller.LastScan().ran);
      EXPECT_EQ(watched_->poller.LastScan().listed, 0u);
    } else {
      EXPECT_FALSE(watched_->poller.LastScan().ran);
      EXPECT_EQ(Written(), before);
    }
  }
  EXPECT_THAT(attempts, ElementsAreArray({1, 3, 7}));
  // Accepted at last: the next attempt succeeds, and then there is nothing left to do.
  for (Engine* engine : {watched_.get(), full_.get()}) engine->ftp.SucceedOn("b.htm");
  while (watched_->ftp.Summary().empty() || watched_->poller.Pending().Size() != 0) {
    ASSERT_NO_FATAL_FAILURE(PollBoth());
  }
  EXPECT_THAT(watched_->ftp.Summary(), ElementsAreArray({"upload /h/s/|b.htm"}));
  const auto done = Written();
  ASSERT_NO_FATAL_FAILURE(PollBoth());
  EXPECT_FALSE(watched_->poller.LastScan().ran);
  EXPECT_EQ(Written(), done);
}

TEST_F(WatchedPollTest, ALinkToTheWatchedFolderPointedElsewhereIsSeenAtOnce) {
  TempDir first;
  TempDir second;
  first.Write("a.htm");
  first.Write("s/b.htm");
  second.Write("a.htm", "anders");
  second.Write("c.htm");
  const fs::path link = outside_.Path() / "web";
  fs::create_directory_symlink(first.Path(), link);
  settings_.SetText(Field::LocalFolder, link.string() + "/");
  SwitchOn();
  ASSERT_NO_FATAL_FAILURE(PollBoth());
  EXPECT_FALSE(watched_->poller.LastScan().ran);
  fs::remove(link);
  fs::create_directory_symlink(second.Path(), link);  // no event reaches the watched folders
  ASSERT_NO_FATAL_FAILURE(PollBoth());
  EXPECT_TRUE(watched_->poller.LastScan().full);
  EXPECT_EQ(watched_->ftp.Summary().size(), 3u);
}

TEST_F(WatchedPollTest, ALinkedFileChangesWithItsTargetThoughItsOwnFolderHearsNothing) {
  settings_.SetAdvanced("LinksFolgen", "1");  // the link leading out of the folder is followed too
  web_.Write("a.htm");
  web_.Write("ziel/echt.htm", "1");
  outside_.Write("aussen.htm", "1");
  fs::create_symlink(web_.Full("ziel/echt.htm"), web_.Full("verweis.htm"));
  web_.MakeFolder("s");
  fs::create_symlink(outside_.Full("aussen.htm"), web_.Full("s/aussen.htm"));
  SwitchOn();
  web_.Write("ziel/echt.htm", "zwei");
  ASSERT_NO_FATAL_FAILURE(PollBoth());
  EXPECT_THAT(watched_->ftp.Summary(), ElementsAreArray({"upload /h|verweis.htm", "upload /h/ziel/|echt.htm"}));
  outside_.Write("aussen.htm", "zwei");
  ASSERT_NO_FATAL_FAILURE(PollBoth());
  EXPECT_THAT(watched_->ftp.Summary(), ElementsAreArray({"upload /h/s/|aussen.htm"}));
  EXPECT_EQ(watched_->poller.LastScan().listed, 2u);  // only the two folders holding links
}

TEST_F(WatchedPollTest, AnUnlistableFolderIsReadAgainAtEveryPollUntilItCanBe) {
  web_.Write("a.htm");
  web_.Write("bleibt.htm");
  web_.Write("zu/b.htm");
  web_.Write("zu/tief/c.htm");
  SwitchOn();
  const std::string closed = web_.Full("zu") + "/";
  SetFolderOpenFailureForTest([closed](const std::string& folder) { return folder == closed ? EACCES : 0; });
  fs::permissions(closed, fs::status(closed).permissions());  // what chmod would report
  web_.Remove("a.htm");
  ASSERT_NO_FATAL_FAILURE(PollBoth());
  EXPECT_THAT(watched_->ftp.Summary(), ElementsAreArray({"delete /h|a.htm"}));
  ASSERT_NO_FATAL_FAILURE(PollBoth());
  EXPECT_TRUE(watched_->poller.LastScan().ran);  // tried again although nothing reported it

  SetFolderOpenFailureForTest(nullptr);  // readable again, without an event
  ASSERT_NO_FATAL_FAILURE(PollBoth());
  EXPECT_THAT(watched_->log.Lines(), ElementsAreArray({"Verzeichnis wieder lesbar: " + closed + "."}));
  web_.Remove("zu/tief/c.htm");
  ASSERT_NO_FATAL_FAILURE(PollBoth());
  EXPECT_THAT(watched_->ftp.Summary(), ElementsAreArray({"delete /h/zu/tief/|c.htm"}));
}

TEST_F(WatchedPollTest, TheWatchedFolderSwappedOrEmptiedIsAnOutageAsWithFullScans) {
  web_.Write("a.htm");
  web_.Write("s/b.htm");
  SwitchOn();
  // Renamed away and replaced by a folder with one new file: a full scan compares it whole.
  fs::rename(web_.Path(), outside_.Path() / "alt");
  web_.Write("neu.htm");
  ASSERT_NO_FATAL_FAILURE(PollBoth());
  EXPECT_TRUE(watched_->poller.LastScan().full);
  // Every file gone: nothing deleted, and the same once files come back.
  web_.Remove("neu.htm");
  ASSERT_NO_FATAL_FAILURE(PollBoth());
  ASSERT_NO_FATAL_FAILURE(PollBoth());
  EXPECT_THAT(watched_->ftp.Summary(), IsEmpty());
  web_.Write("s/b.htm", "wieder da");
  ASSERT_NO_FATAL_FAILURE(PollBoth());
  EXPECT_FALSE(watched_->ftp.Summary().empty());
}

// A watcher that never hears of anything, so only the safety net can find a change.
class DeafWatcher final : public FolderWatcher {
 public:
  void Arm(const std::string& root) override { armed.push_back(root); }
  void Reset() override { ++resets; }
  void Watch(const std::string&, int) override {}
  void Forget(const std::string&) override {}
  FolderChanges Collect() override { return {}; }
  void SetChangeCallback(std::function<void()>) override {}
  std::vector<std::string> armed;
  int resets = 0;
};

class SafetyNetTest : public ::testing::Test {
 protected:
  SafetyNetTest()
      : log_(logs_.Full("log.txt")),
        transfer_(settings_, ftp_, log_.Log(), host_, clock_, testing::kGermanFormat),
        poller_(settings_, transfer_, log_.Log(), host_, &watcher_) {
    WatchSettings(settings_, web_.Folder());
    poller_.SetSteadyNowForTest([this] { return now_; });
    web_.Write("a.htm");
    web_.Write("s/b.htm");
    poller_.TakeSnapshot(stopping_);
  }
  std::vector<std::string> Poll() {
    ftp_.Clear();
    poller_.PollFileSystem(stopping_);
    return ftp_.Summary();
  }

  TempDir web_;
  TempDir logs_;
  Settings settings_;
  FakeFtpClient ftp_;
  FakeHost host_;
  FixedClock clock_;
  RecordingLog log_;
  ChangeTransfer transfer_;
  DeafWatcher watcher_;
  Poller poller_;
  std::chrono::steady_clock::time_point now_{};
  const std::atomic<bool> stopping_{false};
};

TEST_F(SafetyNetTest, AChangeTheEventsMissedIsFoundByTheFullScanEveryTenMinutes) {
  web_.Write("s/b.htm", "anders");
  now_ += Poller::kSafetyNetFullScan - std::chrono::seconds(1);
  EXPECT_THAT(Poll(), IsEmpty());
  EXPECT_FALSE(poller_.LastScan().ran);
  now_ += std::chrono::seconds(1);
  EXPECT_THAT(Poll(), ElementsAreArray({"upload /h/s/|b.htm"}));
  EXPECT_TRUE(poller_.LastScan().full);
  EXPECT_EQ(watcher_.resets, 1);
  EXPECT_THAT(Poll(), IsEmpty());
  EXPECT_FALSE(poller_.LastScan().ran);
}

TEST_F(SafetyNetTest, AnotherFolderOrDepthMeansAFullScanAndTheOtherFolderWatched) {
  ASSERT_EQ(watcher_.armed, std::vector<std::string>{web_.Folder()});
  TempDir other;
  other.Write("x.htm");
  settings_.SetText(Field::LocalFolder, other.Folder());
  Poll();
  EXPECT_TRUE(poller_.LastScan().full);
  EXPECT_EQ(watcher_.armed.back(), other.Folder());
  EXPECT_THAT(Poll(), IsEmpty());
  EXPECT_FALSE(poller_.LastScan().ran);

  settings_.SetChecked(Check::NoSubDir, true);
  Poll();
  EXPECT_TRUE(poller_.LastScan().full);
  EXPECT_EQ(poller_.LastScan().listed, 1u);
}

}  // namespace
}  // namespace kestrava
#endif
