// The engine with its baseline file: what it carries over a switching off and on, what it owes
// after failures, and what it refuses to delete.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "engine/baseline_store.h"
#include "engine/monitor.h"
#include "engine/scanner.h"
#include "engine_fakes.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace kestrava {
namespace {

using test::ScopedEnv;
using test::TempDir;
using ::testing::Contains;
using ::testing::ElementsAre;
using testing::FakeFtpClient;
using testing::FakeHost;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::RecordingLog;
using ::testing::SizeIs;
using ::testing::UnorderedElementsAre;

// Log line that each switching on writes first; the tests match log lines against it exactly.
const char* const kOn = "FTP-Kestrava aktiviert.";
const char* const kOff = "FTP-Kestrava wieder DE-aktiviert.";

// Inode number of the file, or nullopt when stat fails; the tests use it to tell a baseline file
// left in place from one replaced by a new file.
std::optional<ino_t> Inode(const std::string& file) {
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) return std::nullopt;
  return st.st_ino;
}

// Fixture with one engine that mirrors web_ to the remote folder "/h" on server "S"; the log and
// settings file live in home_, and XDG_STATE_HOME points into home_, so the baseline file for the
// settings file lands there too.
class BaselineMonitorTest : public ::testing::Test {
 protected:
  // log_ can use home_ here only because home_ is declared before log_, and members are built in
  // declaration order.
  BaselineMonitorTest() : log_(home_.Full("log.txt")) {
    settings_.SetText(Field::ServerName, "S");
    settings_.SetText(Field::RemoteDir, "/h");
    settings_.SetText(Field::LocalFolder, web_.Folder());
    settings_.SetText(Field::TextTypes, ".htm .txt");
    settings_.SetText(Field::BinaryTypes, ".gif");
    settings_.Select(Choice::Interval, 0);  // every third second
    // The path of this settings file decides which baseline file the engine uses, through
    // BaselineFileFor().
    settingsFile_ = home_.Write("Profil.FtpKV");
    StartMonitor();
  }
  // Both test hooks are reset so that a folder hook set by one test cannot reach the next.
  ~BaselineMonitorTest() override {
    monitor_->Stop();
    SetFolderOpenFailureForTest(nullptr);
    SetFolderDeviceForTest(nullptr);
  }

  // A new engine, as after a restart of the program.
  void StartMonitor() {
    // The old engine is stopped before it is destroyed, so its work ends while the settings,
    // client and log it refers to still exist.
    if (monitor_) monitor_->Stop();
    monitor_.reset();
    ftp_.Resume();
    monitor_ = std::make_unique<Monitor>(settings_, ftp_, log_.Log(), host_);
    monitor_->SetSettingsFile(settingsFile_);
    // With auto tick off the engine moves only on TickForTest(), so polls happen exactly where a
    // test calls Poll().
    monitor_->SetAutoTick(false);
    monitor_->Start();
  }
  // Switching off before replacing the engine is what a user ending the program after switching
  // off does.
  void Restart() {
    SwitchOff();
    StartMonitor();
  }
  // Waiting for the engine to go idle makes the switching on finish, so its log lines and baseline
  // file are there before the test looks.
  void SwitchOn() {
    settings_.SetChecked(Check::KestravaActive, true);
    monitor_->WaitIdle();
  }
  void SwitchOff() {
    settings_.SetChecked(Check::KestravaActive, false);
    monitor_->WaitIdle();
  }
  // The fake client's record is cleared first, so the result holds only the operations of these
  // three ticks, which the interval set above turns into one poll.
  std::vector<std::string> Poll() {
    ftp_.Clear();
    for (int i = 0; i < 3; ++i) monitor_->TickForTest();
    return ftp_.Summary();
  }
  // Up() and Del() build the strings the fake client records: the operation, the remote folder
  // "/h", '|' and the file name.
  std::string Up(const std::string& name) { return "upload /h|" + name; }
  std::string Del(const std::string& name) { return "delete /h|" + name; }
  std::string BaselineFile() const { return BaselineFileFor(settingsFile_); }
  // n files "f00.htm" … at the top level.
  void WriteFiles(int n) {
    // Numbers below ten get a leading zero: 3 gives "f03.htm" and 12 gives "f12.htm", so up to 100
    // names sort in numeric order.
    for (int i = 0; i < n; ++i) web_.Write("f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".htm");
  }
  void RemoveFiles(int n) {
    for (int i = 0; i < n; ++i) web_.Remove("f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".htm");
  }

  // web_ is the watched local folder, home_ the program folder; state_ holds XDG_STATE_HOME for
  // the fixture's lifetime.
  TempDir web_{"kestrava-web"};
  TempDir home_{"kestrava-home"};
  ScopedEnv state_{"XDG_STATE_HOME", home_.Full("state")};
  std::string settingsFile_;
  // The engine reads these same settings, so the tests switch it on and off and change its mirror
  // settings by changing them here.
  Settings settings_;
  FakeHost host_;
  FakeFtpClient ftp_;
  RecordingLog log_;
  // Declared last, the engine is destroyed before everything it was given.
  std::unique_ptr<Monitor> monitor_;
};

TEST_F(BaselineMonitorTest, ChangesMadeWhileOffOrNotRunningAreSentAtTheNextSwitchingOn) {
  web_.Write("bleibt.htm");
  web_.Write("alt.htm");
  web_.Write("weg.htm");
  SwitchOn();
  // Without a baseline file the first switching on logs that changes made before it are not sent,
  // naming the settings file.
  EXPECT_THAT(log_.Lines(), ElementsAre(kOn, "Kein gespeicherter Stand für " + settingsFile_ +
                                                 " – Änderungen vor dem Einschalten werden nicht übertragen."));
  EXPECT_TRUE(Inode(BaselineFile()).has_value());

  // Off by hand: the edits made meanwhile arrive in the first poll, uploads first.
  SwitchOff();
  web_.Write("alt.htm", "geändert");
  web_.Write("neu.htm");
  web_.Remove("weg.htm");
  log_.Clear();
  SwitchOn();
  EXPECT_THAT(log_.Lines(), ElementsAre(kOn));
  // Changes made while off come in one poll: the two uploads in name order, then the deletion.
  EXPECT_THAT(Poll(), ElementsAre(Up("alt.htm"), Up("neu.htm"), Del("weg.htm")));

  // The program ended and started again: the same.
  Restart();
  web_.Write("neu.htm", "wieder geändert");
  SwitchOn();
  // A second poll is empty because the upload was recorded in the baseline and is not sent again.
  EXPECT_THAT(Poll(), ElementsAre(Up("neu.htm")));
  EXPECT_THAT(Poll(), IsEmpty());
}

TEST_F(BaselineMonitorTest, AnIdlePollLeavesTheBaselineFileAloneAndAChangeRewritesIt) {
  web_.Write("a.htm");
  SwitchOn();
  const auto before = Inode(BaselineFile());
  ASSERT_TRUE(before.has_value());
  EXPECT_THAT(Poll(), IsEmpty());
  EXPECT_THAT(Poll(), IsEmpty());
  EXPECT_EQ(Inode(BaselineFile()), before);  // an atomic write would have replaced the file
  web_.Write("b.htm");
  EXPECT_THAT(Poll(), ElementsAre(Up("b.htm")));
  // A poll that sent something rewrites the baseline as a new file, so the inode differs.
  EXPECT_NE(Inode(BaselineFile()), before);
  struct stat st {};
  ASSERT_EQ(stat(BaselineFile().c_str(), &st), 0);
  // The rewritten baseline file is readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Each of these makes the stored baseline say nothing about the server the settings now name.
struct MismatchCase {
  const char* name;
  // Applied to the settings after the baseline has been saved and monitoring switched off.
  void (*change)(Settings&);
};

// Runs the fixture once for each MismatchCase given below.
class BaselineMismatchTest : public BaselineMonitorTest, public ::testing::WithParamInterface<MismatchCase> {};

// a.htm is changed while off; had the baseline still counted, the poll would upload it.
TEST_P(BaselineMismatchTest, OtherMirrorSettingsTakeAFreshSnapshotAndSaySo) {
  web_.Write("a.htm");
  SwitchOn();
  SwitchOff();
  web_.Write("a.htm", "geändert while off");
  GetParam().change(settings_);
  log_.Clear();
  SwitchOn();
  // The engine logs that the stored baseline belongs to other settings.
  EXPECT_THAT(log_.Lines(), Contains(HasSubstr("gehört zu anderen Einstellungen")));
  // The fresh snapshot already holds the changed a.htm, so nothing goes out.
  EXPECT_THAT(Poll(), IsEmpty());
}

// Each instance is named after MismatchCase::name, e.g.
// "Settings/BaselineMismatchTest.OtherMirrorSettingsTakeAFreshSnapshotAndSaySo/Server".
INSTANTIATE_TEST_SUITE_P(
    Settings, BaselineMismatchTest,
    ::testing::Values(MismatchCase{"Server", [](Settings& s) { s.SetText(Field::ServerName, "sftp://S"); }},
                      MismatchCase{"User", [](Settings& s) { s.SetText(Field::UserName, "bert"); }},
                      MismatchCase{"RemoteDir", [](Settings& s) { s.SetText(Field::RemoteDir, "/h2"); }},
                      MismatchCase{"Case", [](Settings& s) { s.Select(Choice::Case, 2); }},
                      MismatchCase{"NoSubDir", [](Settings& s) { s.SetChecked(Check::NoSubDir, true); }}),
    [](const auto& info) { return std::string(info.param.name); });

// With a damaged baseline the engine must not read its five files as mirrored, so neither deletes
// them nor uploads the new file.
TEST_F(BaselineMonitorTest, ACutBaselineFileIsIgnoredAndNothingIsDeleted) {
  WriteFiles(5);
  SwitchOn();
  SwitchOff();
  const std::string bytes = test::ReadFileBytes(BaselineFile());
  // Only the first half of the baseline's bytes is kept.
  test::WriteFileBytes(BaselineFile(), bytes.substr(0, bytes.size() / 2));
  RemoveFiles(5);
  web_.Write("neu.htm");
  log_.Clear();
  SwitchOn();
  EXPECT_THAT(log_.Lines(), ElementsAre(kOn, "Gespeicherter Stand " + BaselineFile() +
                                                 " ist unlesbar oder beschädigt und wird nicht verwendet – Änderungen "
                                                 "vor dem Einschalten werden nicht übertragen."));
  // The snapshot taken at switching on already holds neu.htm and lacks the five removed files, so
  // this poll sends nothing.
  EXPECT_THAT(Poll(), IsEmpty());
}

// A failed upload stops monitoring; after a restart only the failed file and later changes are
// sent.
TEST_F(BaselineMonitorTest, AfterAnErrorStopThePendingFileAndLaterChangesArriveOnceSwitchedOnAgain) {
  web_.Write("ok.htm");
  SwitchOn();
  web_.Write("a.htm");
  web_.Write("kaputt.htm");
  web_.Write("z.htm");
  ftp_.FailOn("kaputt.htm");
  const auto done = Poll();
  // Without IgnoreErrors, one failed upload switches monitoring off.
  EXPECT_FALSE(settings_.Checked(Check::KestravaActive));
  ASSERT_THAT(done, Contains(Up("kaputt.htm")));
  ftp_.SucceedOn("kaputt.htm");
  web_.Write("danach.htm");
  Restart();
  SwitchOn();
  const auto retried = Poll();
  // What had arrived before the stop is not sent again.
  EXPECT_THAT(retried, Contains(Up("kaputt.htm")));
  EXPECT_THAT(retried, Contains(Up("danach.htm")));
  // Every other operation of the stopped poll went through and was recorded, so none of them may
  // show up again.
  for (const auto& op : done) {
    if (op != Up("kaputt.htm")) {
      EXPECT_THAT(retried, Not(Contains(op)));
    }
  }
  EXPECT_THAT(Poll(), IsEmpty());
}

// With errors ignored, a failed upload and a failed deletion stay pending, are retried, and are
// still owed after a restart.
TEST_F(BaselineMonitorTest, PendingTransfersSurviveARestart) {
  settings_.SetChecked(Check::IgnoreErrors, true);
  web_.Write("bleibt.htm");
  web_.Write("weg.htm");
  SwitchOn();
  web_.Write("kaputt.htm");
  web_.Remove("weg.htm");
  ftp_.FailOn("kaputt.htm");
  ftp_.FailOn("weg.htm");
  // The failed upload and deletion come in this order, the upload first.
  EXPECT_THAT(Poll(), ElementsAre(Up("kaputt.htm"), Del("weg.htm")));
  // With errors ignored, both failures are tried again at the very next poll.
  EXPECT_THAT(Poll(), ElementsAre(Up("kaputt.htm"), Del("weg.htm")));
  EXPECT_THAT(Poll(), IsEmpty());  // waiting for their turn
  Restart();
  ftp_.SucceedOn("kaputt.htm");
  ftp_.SucceedOn("weg.htm");
  SwitchOn();
  EXPECT_THAT(Poll(), ElementsAre(Up("kaputt.htm"), Del("weg.htm")));
  EXPECT_THAT(Poll(), IsEmpty());
}

// A shutdown that begins while the engine reports an FTP error must not count as an error stop:
// monitoring stays on and the failed file stays pending.
TEST_F(BaselineMonitorTest, AnErrorBoxEndedByTheShutdownLeavesMonitoringOnAndTheFilePending) {
  // The host ends the program while its error box is open, as a log-out does.
  class EndingHost final : public EngineHost {
   public:
    explicit EndingHost(FakeHost& inner) : inner_(inner) {}
    void ShowStatus(int code) override { inner_.ShowStatus(code); }
    void SetStatusBar(const std::string& text) override { inner_.SetStatusBar(text); }
    bool ConfirmDelete(const std::string& q) override { return inner_.ConfirmDelete(q); }
    // Begins the engine's stop from inside the error report, where an error box would be open.
    void ShowFtpError(const std::string&) override {
      if (monitor != nullptr) monitor->BeginStop();
    }
    void ShowNotice(const std::string& m) override { inner_.ShowNotice(m); }
    void PlayCue(const std::string&) override {}
    void ErrorStop() override { inner_.ErrorStop(); }
    Monitor* monitor = nullptr;

   private:
    FakeHost& inner_;
  };
  // The fixture's engine is stopped so only this one works on the shared settings and fake client.
  monitor_->Stop();
  EndingHost ending(host_);
  // Declared after ending, this engine is destroyed before the host it calls.
  Monitor monitor(settings_, ftp_, log_.Log(), ending);
  ending.monitor = &monitor;
  monitor.SetSettingsFile(settingsFile_);
  monitor.SetAutoTick(false);
  monitor.Start();
  web_.Write("alt.htm");
  settings_.SetChecked(Check::KestravaActive, true);
  monitor.WaitIdle();
  web_.Write("kaputt.htm");
  ftp_.FailOn("kaputt.htm");
  // One poll by hand; the failing upload calls ShowFtpError(), which begins the stop.
  for (int i = 0; i < 3; ++i) monitor.TickForTest();
  monitor.Stop();
  EXPECT_TRUE(settings_.Checked(Check::KestravaActive));
  // Neither the switch is turned off nor ErrorStop() called on the host.
  EXPECT_THAT(host_.Calls(), Not(Contains("errorstop")));

  ftp_.SucceedOn("kaputt.htm");
  // Turned off by hand so that SwitchOn() below is a real change from off to on.
  settings_.SetChecked(Check::KestravaActive, false);
  StartMonitor();
  SwitchOn();
  // The failed file was kept as pending and goes out once monitoring is on again.
  EXPECT_THAT(Poll(), ElementsAre(Up("kaputt.htm")));
}

// A file removed after the scan but before its upload is neither sent nor recorded, so no later
// poll deletes it on the server.
TEST_F(BaselineMonitorTest, AFileGoneBeforeItsUploadIsNotRecordedSoNothingIsDeletedLater) {
  SwitchOn();
  web_.Write("a.htm");
  web_.Write("b.htm");
  web_.Write("c.htm");
  // With the client held, the poll thread blocks in its first upload while the test changes the
  // folder.
  ftp_.Hold();
  std::thread poll([this] { Poll(); });
  ftp_.WaitUntilHeld();  // the first upload runs; the other two were scanned
  const auto ops = ftp_.Summary();
  ASSERT_THAT(ops, SizeIs(1));
  // The file name is the part of the record after '|'.
  const std::string first = ops[0].substr(ops[0].find('|') + 1);
  // One of b.htm and c.htm that has not been uploaded: a first upload of "a.htm" or "c.htm" gives
  // "b.htm", one of "b.htm" gives "c.htm".
  const std::string gone = first == "b.htm" ? "c.htm" : "b.htm";
  web_.Remove(gone);
  ftp_.Release();
  poll.join();
  EXPECT_THAT(ftp_.Summary(), Not(Contains(Up(gone))));
  EXPECT_THAT(Poll(), IsEmpty());  // no deletion of what never arrived
}

// 3 of 20 files missing is below the mass limit, so there is no question.
TEST_F(BaselineMonitorTest, DeletingFewFilesGoesAheadAtOnce) {
  WriteFiles(20);
  SwitchOn();
  RemoveFiles(3);
  // Only which files are deleted is checked, not their order.
  EXPECT_THAT(Poll(), UnorderedElementsAre(Del("f00.htm"), Del("f01.htm"), Del("f02.htm")));
  EXPECT_THAT(host_.Calls("mass"), IsEmpty());
}

// 11 of 20 files missing, more than half, makes the engine ask; the fake host declines unless
// massAnswer is set, as below.
TEST_F(BaselineMonitorTest, AMassDeletionDeclinedLeavesTheFilesOnTheServerAndOutOfTheBaseline) {
  WriteFiles(20);
  SwitchOn();
  RemoveFiles(11);
  web_.Write("neu.htm");
  log_.Clear();
  // Only the new file goes out; all eleven deletions are held back.
  EXPECT_THAT(Poll(), ElementsAre(Up("neu.htm")));
  EXPECT_THAT(
      host_.Calls("mass"),
      ElementsAre("mass Bei dieser Abfrage würden 11 von 20 Dateien auf dem Server gelöscht, weil sie im "
                  "lokalen Verzeichnis " +
                  web_.Folder() + " fehlen.\r\n\r\nSollen diese Dateien wirklich auf dem Server gelöscht werden?"));
  EXPECT_THAT(log_.Lines(), Contains("Massenlöschung zurückgehalten: 11 von 20 Dateien fehlen in " + web_.Folder() +
                                     " – sie bleiben auf dem Server und werden nicht mehr abgeglichen."));
  // Asked once: the next poll has nothing to delete, and a file that comes back is uploaded.
  host_.Clear();
  // Declined files are out of the baseline, so the next poll neither asks nor deletes, and a
  // returning f05.htm counts as new.
  EXPECT_THAT(Poll(), IsEmpty());
  web_.Write("f05.htm");
  EXPECT_THAT(Poll(), ElementsAre(Up("f05.htm")));
  EXPECT_THAT(host_.Calls("mass"), IsEmpty());
}

TEST_F(BaselineMonitorTest, AMassDeletionAgreedToOrAllowedDeletesAndStillAsksPerFileWhenWanted) {
  WriteFiles(20);
  settings_.SetChecked(Check::ConfirmDelete, true);
  SwitchOn();
  RemoveFiles(10);  // exactly half: not held
  EXPECT_THAT(Poll(), SizeIs(10));
  EXPECT_THAT(host_.Calls("mass"), IsEmpty());
  // With ConfirmDelete each deletion is still asked for one by one.
  EXPECT_THAT(host_.Calls("confirm"), SizeIs(10));

  host_.massAnswer = true;
  // Names f10.htm to f19.htm, the same as WriteFiles() writes.
  for (int i = 10; i < 20; ++i) web_.Remove("f" + std::to_string(i) + ".htm");
  web_.Write("rest.htm");
  host_.Clear();
  // All ten remaining files are missing; once agreed to, they are deleted and rest.htm uploaded:
  // 11 operations.
  EXPECT_THAT(Poll(), SizeIs(11));
  EXPECT_THAT(host_.Calls("mass"), SizeIs(1));
  // Agreeing to the mass deletion still leaves the per-file question for each of the ten.
  EXPECT_THAT(host_.Calls("confirm"), SizeIs(10));

  // With this advanced setting set to "1" the engine deletes without the mass question, even
  // though the host would decline.
  settings_.SetAdvanced("Massenloeschung", "1");
  host_.massAnswer = false;
  WriteFiles(20);
  // Uploads the twenty rewritten files so the baseline holds them before they are removed.
  Poll();
  RemoveFiles(20);
  host_.Clear();
  EXPECT_THAT(Poll(), SizeIs(20));
  EXPECT_THAT(host_.Calls("mass"), IsEmpty());
}

// A subfolder whose file system changes, as at unmounting, keeps its files on the server until the
// old one is back.
TEST_F(BaselineMonitorTest, AFolderNowOnAnotherFileSystemIsHeldUntilItsDriveIsBack) {
  web_.Write("a.htm");
  web_.Write("img/1.gif");
  web_.Write("img/sub/2.gif");
  SwitchOn();
  const std::string img = web_.Folder() + "img/";
  // Unmounted: the mount point is an empty folder of the parent file system.
  TempDir drive{"kestrava-drive"};
  // Moving img away and leaving an empty img is what an unmounted mount point looks like.
  std::filesystem::rename(web_.Full("img"), drive.Full("img"));
  web_.MakeFolder("img");
  // The hook reports a different device number for img and all below it; every other folder keeps
  // its own.
  SetFolderDeviceForTest(
      [&](const std::string& folder, std::uint64_t device) { return folder.starts_with(img) ? device + 1 : device; });
  web_.Write("img/neu.gif");
  log_.Clear();
  // The new file is uploaded, but 1.gif and sub/2.gif are not deleted.
  EXPECT_THAT(Poll(), ElementsAre("upload /h/img/|neu.gif"));
  EXPECT_THAT(log_.Lines(), Contains("Verzeichnis liegt auf einem anderen Datenträger als bisher: " + img +
                                     " – Dateien darin werden auf dem Server nicht gelöscht."));
  log_.Clear();
  EXPECT_THAT(Poll(), IsEmpty());
  EXPECT_THAT(log_.Lines(), IsEmpty());  // said once
  // Mounted again: its files are there as before; only the file written meanwhile is gone.
  SetFolderDeviceForTest(nullptr);
  web_.Remove("img");
  std::filesystem::rename(drive.Full("img"), web_.Full("img"));
  // With img back and the hook removed, only neu.gif, which is no longer there, is deleted.
  EXPECT_THAT(Poll(), ElementsAre("delete /h/img/|neu.gif"));
  EXPECT_THAT(log_.Lines(), Contains("Verzeichnis wieder auf dem bisherigen Datenträger: " + img + "."));
}

// After a restart or a remount a file system may carry a new number; most of its files still
// there as mirrored show it is the same folder, so it is taken as it is and mirrored as usual.
TEST_F(BaselineMonitorTest, AFolderWhoseDeviceWasRenumberedButHoldsItsFilesIsMirroredAsUsual) {
  // Three of the four mirrored files stay in place when every folder reports a new device number.
  web_.Write("a.htm");
  web_.Write("sub/b.htm");
  web_.Write("sub/c.htm");
  web_.Write("sub/d.htm");
  SwitchOn();
  // Every folder, the root included, reports its number plus 7.
  SetFolderDeviceForTest([](const std::string&, std::uint64_t device) { return device + 7; });
  web_.Remove("sub/c.htm");
  log_.Clear();
  // The removed file is deleted as usual, and the log says the folder is still mirrored.
  EXPECT_THAT(Poll(), ElementsAre("delete /h/sub/|c.htm"));
  EXPECT_THAT(log_.Lines(), Contains("Verzeichnis liegt auf einem anderen Datenträger als bisher, mit denselben "
                                     "Dateien: " +
                                     web_.Folder() + " – wird weiter abgeglichen."));
  log_.Clear();
  web_.Write("neu.htm");
  EXPECT_THAT(Poll(), ElementsAre(Up("neu.htm")));
  // Once accepted, the new number is not reported again.
  EXPECT_THAT(log_.Lines(), Not(Contains(HasSubstr("Datenträger"))));
}

// A real mount, where the tests may mount: a small file system mounted on a subfolder.
TEST_F(BaselineMonitorTest, UnmountingASubfolderDeletesNothingBelowIt) {
  // Needs root for mount(); otherwise the test is skipped.
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  const std::string mountPoint = web_.MakeFolder("laufwerk");
  web_.Write("a.htm");
  if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "mount failed: " << errno;
  for (const char* name : {"1.htm", "2.htm"}) test::WriteFileBytes(mountPoint + "/" + name, "x");
  SwitchOn();
  // After umount the mount point is an empty folder of the parent file system, and 1.htm and 2.htm
  // are gone.
  ASSERT_EQ(umount(mountPoint.c_str()), 0);
  log_.Clear();
  // The two files that vanished with the unmount are not deleted on the server.
  EXPECT_THAT(Poll(), IsEmpty());
  EXPECT_THAT(log_.Lines(), Contains(HasSubstr("anderen Datenträger als bisher: " + mountPoint)));
}

TEST_F(BaselineMonitorTest, AFolderReplacedByALinkToItsNewPlaceDeletesNothingBelowIt) {
  TempDir bigger{"kestrava-bigger"};
  web_.Write("a.htm");
  web_.Write("img/1.gif");
  web_.Write("img/2.gif");
  SwitchOn();
  std::filesystem::rename(web_.Full("img"), bigger.Full("img"));
  // img is now a link to a folder outside the watched one, holding the same files.
  ASSERT_EQ(symlink(bigger.Full("img").c_str(), web_.Full("img").c_str()), 0);
  log_.Clear();
  // Nothing is deleted under img and nothing is sent through the link.
  EXPECT_THAT(Poll(), IsEmpty());
  EXPECT_THAT(log_.Lines(),
              ElementsAre("Nicht übertragen: " + web_.Folder() +
                          "img/ – symbolische Verknüpfung auf ein Ziel außerhalb des überwachten Verzeichnisses."));
  log_.Clear();
  EXPECT_THAT(Poll(), IsEmpty());
  EXPECT_THAT(log_.Lines(), IsEmpty());  // named once
}

TEST_F(BaselineMonitorTest, ANameThatIsNotUtf8IsNamedOnceAndNotSent) {
  web_.Write("a.htm");
  SwitchOn();
  // These bytes are not valid UTF-8.
  web_.Write(
      "Gr\xfc\xdf"
      "e.htm");  // written by a program that used Latin-1
  log_.Clear();
  // The file is not sent, and the log names it once as not valid UTF-8.
  EXPECT_THAT(Poll(), IsEmpty());
  EXPECT_THAT(log_.Lines(),
              ElementsAre("Nicht übertragen: " + web_.Folder() + "Grüße.htm – der Name ist kein gültiges UTF-8."));
  log_.Clear();
  EXPECT_THAT(Poll(), IsEmpty());
  EXPECT_THAT(log_.Lines(), IsEmpty());
}

TEST_F(BaselineMonitorTest, ARootSwappedDuringTheScanIsAnOutage) {
  // A root with three subfolders, so the scan opens folders after the root.
  for (const char* file : {"a.htm", "s1/b.htm", "s2/c.htm", "s3/d.htm"}) web_.Write(file);
  SwitchOn();
  web_.Write("neu.htm");
  // A file come and gone in a subfolder: a poll that re-lists only changed folders opens one
  // after the root too.
  web_.Write("s1/kurz.htm");
  web_.Remove("s1/kurz.htm");
  const std::string root = web_.Folder();
  const std::string away = web_.Path().string() + "-weg";
  bool swapped = false;
  // Renamed away after the root was listed, a fresh folder in its place.
  SetFolderOpenFailureForTest([&](const std::string& folder) {
    if (!swapped && folder != root) {
      swapped = true;
      std::filesystem::rename(web_.Path(), away);
      std::filesystem::create_directory(web_.Path());
    }
    return 0;
  });
  log_.Clear();
  EXPECT_THAT(Poll(), IsEmpty());
  // The poll is taken as an outage: nothing is deleted or sent, and only the not-readable-or-empty
  // notice is logged.
  EXPECT_THAT(log_.Lines(), ElementsAre(HasSubstr("Lokales Verzeichnis nicht lesbar oder leer")));
  SetFolderOpenFailureForTest(nullptr);
  std::filesystem::remove_all(web_.Path());
  std::filesystem::rename(away, web_.Path());
  // With the old folder back, neu.htm, not recorded in the outage poll, is uploaded.
  EXPECT_THAT(Poll(), ElementsAre(Up("neu.htm")));
}

TEST_F(BaselineMonitorTest, TheProgramsOwnFilesAreNeverMirrored) {
  // The watched folder holds the program folder: log, settings and state.
  settings_.SetText(Field::LocalFolder, home_.Folder());
  // The program's own settings and state files would now qualify by extension; only their
  // exclusion keeps them out.
  settings_.SetText(Field::TextTypes, ".htm .txt .FtpKV .bin");
  SwitchOn();
  home_.Write("seite.htm");
  // Writing to the log and rewriting the settings file changes files inside the watched folder.
  log_.Log().WriteLog("noch eine Zeile");
  test::WriteFileBytes(settingsFile_, "[Common]\r\n");
  // Of all the changed files, only the web page is sent.
  EXPECT_THAT(Poll(), ElementsAre(Up("seite.htm")));
  EXPECT_THAT(Poll(), IsEmpty());
}

}  // namespace
}  // namespace kestrava
