/*
 * Drives the Monitor through whole polls against a real temporary folder, a FakeFtpClient that
 * records each upload and deletion, a FakeHost that records host calls, and a RecordingLog. The
 * fixture fills the Settings, turns automatic ticking off and starts the monitor. Each test
 * switches monitoring on through the KestravaActive check, changes files, and then sends timer
 * events by hand with TickForTest. Each poll compares a fresh scan with the snapshot taken at
 * switch-on or kept from the last poll. The tests pin down the order of operations, filters, retry
 * gaps, error stops, case rules and local outages. The thread tests use Hold and Release on the
 * client to keep a poll running while ticks, switches or Stop arrive.
 */
#include "engine/monitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/remote_target.h"
#include "engine/scanner.h"
#include "engine_fakes.h"
#include "support/temp_dir.h"

namespace kestrava {
namespace {

using test::TempDir;
using ::testing::Contains;
using ::testing::ElementsAre;
using testing::FakeFtpClient;
using testing::FakeHost;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::RecordingLog;

// The log lines written on switching monitoring on and off; tests compare whole lines against
// them.
const char* const kOn = "FTP-Kestrava aktiviert.";
const char* const kOff = "FTP-Kestrava wieder DE-aktiviert.";

class MonitorTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so logFolder_, settings_, host_, ftp_ and log_ all
  // exist before monitor_ receives them, and monitor_ is destroyed first.
  MonitorTest() : log_(logFolder_.Full("log.txt")), monitor_(settings_, ftp_, log_.Log(), host_) {
    settings_.SetText(Field::ServerName, "S");
    settings_.SetText(Field::RemoteDir, "/h");
    settings_.SetText(Field::LocalFolder, web_.Folder());
    settings_.SetText(Field::TextTypes, ".htm .txt");
    settings_.SetText(Field::BinaryTypes, ".gif");
    settings_.SetText(Field::IgnorePatterns, "\\entwurf");
    settings_.Select(Choice::Interval, 0);  // "sofort": every third second
    // With automatic ticking off, only TickForTest advances the timer count, so every poll happens
    // at a point the test chooses.
    monitor_.SetAutoTick(false);
    monitor_.Start();
  }
  ~MonitorTest() override {
    // Stop runs before any member is destroyed, so no poll is still using the folder, client or
    // log. Resetting the folder-open hook keeps a failure installed by one test from reaching the
    // next.
    monitor_.Stop();
    SetFolderOpenFailureForTest(nullptr);
  }

  void SwitchOn() {
    settings_.SetChecked(Check::KestravaActive, true);
    // WaitIdle lets the switch and its snapshot finish before the test touches any file.
    monitor_.WaitIdle();
  }
  // Three timer events: exactly one poll with the three-second interval.
  void Poll() {
    for (int i = 0; i < 3; ++i) monitor_.TickForTest();
  }
  // What a poll sent to the server, then forget it.
  std::vector<std::string> PollAndTakeOperations() {
    // The recorder is cleared before the poll, not after it. The returned list covers only this
    // poll, and ftp_.Operations() still holds it for later checks.
    ftp_.Clear();
    Poll();
    return ftp_.Summary();
  }
  // These build strings in the form FakeFtpClient::Summary produces. Up("/h", "a.htm") gives
  // "upload /h|a.htm". Top-level files use "/h" without a trailing slash, and subfolder files use
  // a form like "/h/sub/".
  std::string Up(const std::string& dir, const std::string& name) { return "upload " + dir + "|" + name; }
  std::string Del(const std::string& dir, const std::string& name) { return "delete " + dir + "|" + name; }

  // Folder() ends in a separator. That is why relative paths below come from
  // substr(Folder().size()).
  TempDir web_;
  // The log file lives outside the watched folder, so writing to the log is not itself a change to
  // upload.
  TempDir logFolder_;
  Settings settings_;
  FakeHost host_;
  FakeFtpClient ftp_;
  RecordingLog log_;
  Monitor monitor_;
};

TEST_F(MonitorTest, FilesPresentAtSwitchOnStayAndTheFirstPollComesOneIntervalLater) {
  // alt.htm is already there at switch-on, so it belongs to the snapshot and is never uploaded.
  web_.Write("alt.htm");
  SwitchOn();
  EXPECT_THAT(log_.Lines(), ElementsAre(kOn));
  EXPECT_THAT(host_.Calls("status"), ElementsAre("status 2"));
  web_.Write("neu.htm");
  // Two events are one short of the three-event interval, so the new neu.htm is not sent yet.
  monitor_.TickForTest();
  monitor_.TickForTest();
  EXPECT_THAT(ftp_.Operations(), IsEmpty());
  monitor_.TickForTest();
  EXPECT_THAT(ftp_.Summary(), ElementsAre(Up("/h", "neu.htm")));
  // The poll does not reset the count. The next poll falls due at event 6.
  EXPECT_EQ(monitor_.TickCounter(), 3);
  // Nothing changed: no transfer and no log line.
  log_.Clear();
  EXPECT_THAT(PollAndTakeOperations(), IsEmpty());
  EXPECT_THAT(log_.Lines(), IsEmpty());
}

TEST_F(MonitorTest, UploadsFollowTheScanAndDeletionsTheSnapshotAllUploadsFirst) {
  // Seven files across the top level and two subfolders. After switch-on, three are removed, one
  // is added, d.gif gets other content, and x.htm appears in a new subfolder s3.
  for (const char* file : {"a.htm", "b.htm", "s1/c.htm", "s1/d.gif", "s2/e.htm", "s2/f.htm", "g.gif"}) {
    web_.Write(file);
  }
  SwitchOn();
  // This scan matches the switch-on snapshot, and the one below matches the poll's own scan. The
  // expected list is built by walking each scan in its own order, so the scanner's ordering is not
  // hard-coded here.
  const ScanResult before = ScanFolder(web_.Folder(), false);
  web_.Remove("s1/c.htm");
  web_.Remove("a.htm");
  web_.Remove("s2/f.htm");
  web_.Write("s2/neu.htm");
  web_.Write("s1/d.gif", "anders");
  web_.Write("s3/x.htm");
  const ScanResult after = ScanFolder(web_.Folder(), false);

  // For example, Folder() plus "s1/c.htm" gives relative "s1/c.htm" with the slash at 2, so dir is
  // "/h/s1/" and the result is "delete /h/s1/|c.htm". A top-level "a.htm" has no slash and gets
  // "/h".
  auto Expected = [this](std::string_view path, bool upload) {
    const std::string relative(path.substr(web_.Folder().size()));
    const auto slash = relative.rfind('/');
    const std::string dir = slash == std::string::npos ? "/h" : "/h/" + relative.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    return upload ? Up(dir, name) : Del(dir, name);
  };
  std::vector<std::string> expected;
  // Uploads come first in the new scan's order, then deletions in the snapshot's order: three plus
  // three makes six.
  for (std::size_t i = 0; i < after.files.Size(); ++i) {
    const std::string path(after.files.Path(i));
    if (path.ends_with("neu.htm") || path.ends_with("d.gif") || path.ends_with("x.htm")) {
      expected.push_back(Expected(path, true));
    }
  }
  for (std::size_t j = 0; j < before.files.Size(); ++j) {
    const std::string path(before.files.Path(j));
    // Because Folder() ends in '/', "/a.htm" also matches the top-level a.htm.
    if (path.ends_with("/c.htm") || path.ends_with("/a.htm") || path.ends_with("/f.htm")) {
      expected.push_back(Expected(path, false));
    }
  }
  // This guards the name filters, so a wrong count fails here rather than as a confusing order
  // mismatch.
  ASSERT_EQ(expected.size(), 6u);
  EXPECT_EQ(PollAndTakeOperations(), expected);
}

TEST_F(MonitorTest, FiltersAreReadAfreshAndDecideUploadsAndDeletionsAlike) {
  // .jpeg is not a listed type, so neither the removal of weg.jpeg nor the new neu.jpeg causes an
  // operation.
  web_.Write("weg.jpeg");
  SwitchOn();
  web_.Write("neu.jpeg");
  // Both entwurf/a.htm and Entwurf.htm are held back by the ignore pattern. b.GIF passes because
  // the type match ignores case.
  web_.Write("entwurf/a.htm");
  web_.Write("Entwurf.htm");
  web_.Write("b.GIF");
  web_.Remove("weg.jpeg");
  EXPECT_THAT(PollAndTakeOperations(), ElementsAre(Up("/h", "b.GIF")));

  // The lists are read at each use: a type added now admits the next change of its kind.
  settings_.SetText(Field::BinaryTypes, ".gif .jpeg");
  settings_.SetText(Field::IgnorePatterns, "");
  // neu.jpeg and entwurf/a.htm were written before the lists changed, and they are not sent now.
  // Only files written afterwards go.
  web_.Write("neu2.jpeg");
  web_.Write("entwurf/b.htm");
  EXPECT_THAT(PollAndTakeOperations(), ElementsAre(Up("/h", "neu2.jpeg"), Up("/h/entwurf/", "b.htm")));
}

TEST_F(MonitorTest, AnErrorNotIgnoredStopsThePollAndSwitchesMonitoringOff) {
  web_.Write("alt.htm");
  SwitchOn();
  web_.Write("a.htm");
  web_.Write("b.htm");
  web_.Write("c.htm");
  web_.Remove("alt.htm");
  // The second file in scan order is made to fail, so exactly one upload comes before it and the
  // third file and the alt.htm deletion come after.
  const ScanResult scan = ScanFolder(web_.Folder(), false);
  // The file is at the top level, so its relative path is also its remote file name.
  const std::string failing(scan.files.Path(1).substr(web_.Folder().size()));  // the second in scan order
  ftp_.FailOn(failing);

  const auto ops = PollAndTakeOperations();
  ASSERT_EQ(ops.size(), 2u);  // nothing after the failure: no upload, no deletion
  EXPECT_EQ(ops[1], Up("/h", failing));
  EXPECT_FALSE(settings_.Checked(Check::KestravaActive));
  EXPECT_THAT(host_.Calls(), Contains("errorstop"));
  const auto lines = log_.Lines();
  ASSERT_GE(lines.size(), 2u);
  // The last two lines are the error line and then kOff from the automatic switch-off.
  EXPECT_TRUE(lines[lines.size() - 2].starts_with("[FEHLER: ")) << lines[lines.size() - 2];
  EXPECT_EQ(lines.back(), kOff);
  // The timer has stopped.
  EXPECT_THAT(PollAndTakeOperations(), IsEmpty());
  // Switching on again takes a fresh snapshot: what the aborted poll left undone stays undone.
  SwitchOn();
  EXPECT_THAT(PollAndTakeOperations(), IsEmpty());
}

TEST_F(MonitorTest, WithErrorsIgnoredAFailedUploadStaysPendingAndIsRetriedOnItsSchedule) {
  settings_.SetChecked(Check::IgnoreErrors, true);
  web_.Write("alt.htm");
  SwitchOn();
  web_.Write("kaputt.htm");
  web_.Remove("alt.htm");
  ftp_.FailOn("kaputt.htm");
  // With errors ignored, the poll carries on past the failed upload to the deletion.
  EXPECT_THAT(PollAndTakeOperations(), ElementsAre(Up("/h", "kaputt.htm"), Del("/h", "alt.htm")));
  EXPECT_TRUE(settings_.Checked(Check::KestravaActive));
  EXPECT_THAT(host_.Calls(), Not(Contains("errorstop")));
  // The next poll tries again, then the gaps double: one poll skipped, then three.
  EXPECT_THAT(PollAndTakeOperations(), ElementsAre(Up("/h", "kaputt.htm")));
  log_.Clear();
  EXPECT_THAT(PollAndTakeOperations(), IsEmpty());
  EXPECT_THAT(log_.Lines(), IsEmpty());  // a skipped turn leaves no line
  EXPECT_THAT(PollAndTakeOperations(), ElementsAre(Up("/h", "kaputt.htm")));
  // The third failure, at the poll above, sets a gap of four polls. Three are skipped here, and
  // the fourth, below, tries again.
  for (int skipped = 0; skipped < 3; ++skipped) EXPECT_THAT(PollAndTakeOperations(), IsEmpty());
  ftp_.SucceedOn("kaputt.htm");
  EXPECT_THAT(PollAndTakeOperations(), ElementsAre(Up("/h", "kaputt.htm")));
  EXPECT_THAT(PollAndTakeOperations(), IsEmpty());  // arrived: done
}

TEST_F(MonitorTest, APendingUploadChangedAgainIsTriedAtTheNextPoll) {
  settings_.SetChecked(Check::IgnoreErrors, true);
  SwitchOn();
  web_.Write("kaputt.htm");
  ftp_.FailOn("kaputt.htm");
  Poll();
  Poll();  // second failure: the next poll is skipped
  // New content of another length counts as a local change, which makes a pending upload due at
  // once despite the skipped turn.
  web_.Write("kaputt.htm", "neu und länger");
  EXPECT_THAT(PollAndTakeOperations(), ElementsAre(Up("/h", "kaputt.htm")));
}

TEST_F(MonitorTest, AFailedDeletionStaysPendingToo) {
  settings_.SetChecked(Check::IgnoreErrors, true);
  web_.Write("weg.htm");
  web_.Write("bleibt.htm");
  SwitchOn();
  web_.Remove("weg.htm");
  ftp_.FailOn("weg.htm");
  EXPECT_THAT(PollAndTakeOperations(), ElementsAre(Del("/h", "weg.htm")));
  ftp_.SucceedOn("weg.htm");
  // After one failure the gap is one poll, so the deletion is tried again straight away. Once it
  // succeeds, nothing is pending.
  EXPECT_THAT(PollAndTakeOperations(), ElementsAre(Del("/h", "weg.htm")));
  EXPECT_THAT(PollAndTakeOperations(), IsEmpty());
}

TEST_F(MonitorTest, AnUploadWhoseSourceChangedWhileSentIsTriedAgainAndMonitoringGoesOn) {
  SwitchOn();
  web_.Write("wechsel.htm");
  // kFtpSourceChanged stops nothing even with IgnoreErrors off. The upload stays pending and goes
  // again at the next poll.
  ftp_.ResultOn("wechsel.htm", kFtpSourceChanged);
  EXPECT_THAT(PollAndTakeOperations(), ElementsAre(Up("/h", "wechsel.htm")));
  EXPECT_TRUE(settings_.Checked(Check::KestravaActive));
  EXPECT_THAT(host_.Calls(), Not(Contains("errorstop")));
  ftp_.SucceedOn("wechsel.htm");
  EXPECT_THAT(PollAndTakeOperations(), ElementsAre(Up("/h", "wechsel.htm")));
  EXPECT_THAT(PollAndTakeOperations(), IsEmpty());
}

TEST_F(MonitorTest, APollsTransfersShareOneBatchThatEndsOnEveryWayOut) {
  web_.Write("alt.htm");
  SwitchOn();
  web_.Write("a.htm");
  web_.Write("b.htm");
  web_.Remove("alt.htm");
  // Two uploads and one deletion, all inside the single batch the poll opened.
  EXPECT_EQ(PollAndTakeOperations().size(), 3u);
  EXPECT_EQ(ftp_.BatchBegins(), 1);
  EXPECT_EQ(ftp_.BatchEnds(), 1);
  for (const auto& op : ftp_.Operations()) EXPECT_TRUE(op.inBatch) << op.Target();
  // An error that stops monitoring ends the batch too.
  web_.Write("c.htm");
  ftp_.FailOn("c.htm");
  EXPECT_EQ(PollAndTakeOperations().size(), 1u);
  EXPECT_FALSE(settings_.Checked(Check::KestravaActive));
  // Equal counts show that the error path also closed its batch.
  EXPECT_EQ(ftp_.BatchBegins(), ftp_.BatchEnds());
}

TEST_F(MonitorTest, AFileThatChangedWhileSentIsSentAgainAtTheNextPoll) {
  SwitchOn();
  web_.Write("log.txt");
  web_.Write("b.htm");
  // The client reports log.txt as changed during its upload.
  ftp_.ChangeWhileSending("log.txt");
  // Contains is used because b.htm goes in the same poll and the order is not under test here.
  EXPECT_THAT(PollAndTakeOperations(), Contains(Up("/h", "log.txt")));
  EXPECT_TRUE(settings_.Checked(Check::KestravaActive));
  // No local change since: only that file goes again, once.
  EXPECT_THAT(PollAndTakeOperations(), ElementsAre(Up("/h", "log.txt")));
  EXPECT_THAT(PollAndTakeOperations(), IsEmpty());
}

TEST_F(MonitorTest, IncompleteSettingsRefuseTheSwitchWithTheNoticeAndTwoDeactivationLines) {
  // Without a server name the settings are incomplete.
  settings_.SetText(Field::ServerName, "");
  settings_.SetChecked(Check::KestravaActive, true);
  monitor_.WaitIdle();
  EXPECT_FALSE(settings_.Checked(Check::KestravaActive));
  EXPECT_THAT(host_.Calls("notice"),
              ElementsAre("notice Vor einer Aktivierung müssen Sie zunächst \r(a) Angaben über den FTP-Server machen "
                          "und \r(b) das zu überwachende lokale Verzeichnis festlegen."));
  // The refusal writes kOff twice and never sets status 2.
  EXPECT_THAT(log_.Lines(), ElementsAre(kOff, kOff));
  EXPECT_THAT(host_.Calls("status"), Not(Contains("status 2")));
  monitor_.TickForTest();
  EXPECT_EQ(monitor_.TickCounter(), 0);  // no timer runs

  // A local folder that does not exist is refused the same way.
  settings_.SetText(Field::ServerName, "S");
  // A path below the temporary folder that is never created.
  settings_.SetText(Field::LocalFolder, web_.Full("fehlt"));
  settings_.SetChecked(Check::KestravaActive, true);
  EXPECT_FALSE(settings_.Checked(Check::KestravaActive));
  EXPECT_EQ(host_.Calls("notice").size(), 2u);
}

TEST_F(MonitorTest, ActiveFtpOverTlsAndALoginInTheServerFieldRefuseTheSwitch) {
  settings_.SetChecked(Check::PassivFtp, false);
  // An ftpes server with passive FTP off is refused, with a notice about passive FTP and a log
  // line giving the reason.
  settings_.SetText(Field::ServerName, "ftpes://S");
  settings_.SetChecked(Check::KestravaActive, true);
  monitor_.WaitIdle();
  EXPECT_FALSE(settings_.Checked(Check::KestravaActive));
  ASSERT_EQ(host_.Calls("notice").size(), 1u);
  EXPECT_THAT(host_.Calls("notice")[0], HasSubstr("Passives FTP"));
  EXPECT_THAT(log_.Lines(), Contains(HasSubstr("Aktives FTP ist mit verschlüsselten Verbindungen")));

  settings_.SetChecked(Check::PassivFtp, true);
  // A server field carrying a login with a password is refused too, and the loop below checks that
  // the password part never reaches the log.
  settings_.SetText(Field::ServerName, "sftp://anna:Geheim@S");
  settings_.SetChecked(Check::KestravaActive, true);
  monitor_.WaitIdle();
  EXPECT_FALSE(settings_.Checked(Check::KestravaActive));
  ASSERT_EQ(host_.Calls("notice").size(), 2u);
  for (const auto& line : log_.Lines()) EXPECT_THAT(line, Not(HasSubstr("Geheim")));

  // Passive FTP over TLS is fine.
  settings_.SetText(Field::ServerName, "ftpes://S");
  settings_.SetChecked(Check::KestravaActive, true);
  monitor_.WaitIdle();
  EXPECT_TRUE(settings_.Checked(Check::KestravaActive));
}

TEST_F(MonitorTest, ChangingTheSubfolderSettingRetakesTheSnapshotSilently) {
  web_.Write("a.htm");
  web_.Write("sub/b.htm");
  settings_.SetChecked(Check::NoSubDir, true);
  SwitchOn();
  log_.Clear();
  // Each toggle of NoSubDir retakes the snapshot without a log line. sub/b.htm therefore neither
  // shows up as new when subfolders come in nor as gone when they leave.
  settings_.SetChecked(Check::NoSubDir, false);
  monitor_.WaitIdle();
  EXPECT_THAT(log_.Lines(), IsEmpty());
  EXPECT_THAT(PollAndTakeOperations(), IsEmpty());  // sub/b.htm is not new
  settings_.SetChecked(Check::NoSubDir, true);
  monitor_.WaitIdle();
  EXPECT_THAT(PollAndTakeOperations(), IsEmpty());  // nor has it vanished
  EXPECT_THAT(log_.Lines(), IsEmpty());
}

TEST_F(MonitorTest, ChangesBelowTheTopAreSeenExactlyWhileSubfoldersAreWatched) {
  web_.Write("a.htm");
  web_.Write("sub/b.htm");
  settings_.SetChecked(Check::NoSubDir, true);
  SwitchOn();
  // While NoSubDir is set, a change below the top is not seen at all.
  web_.Write("sub/b.htm", "eins");
  EXPECT_THAT(PollAndTakeOperations(), IsEmpty());
  settings_.SetChecked(Check::NoSubDir, false);
  monitor_.WaitIdle();
  web_.Write("sub/b.htm", "zwei");
  web_.Write("sub/tief/c.htm");
  // Once subfolders are watched, both the change and a file in a newly created deeper folder are
  // sent, each to its mirrored remote dir.
  EXPECT_THAT(PollAndTakeOperations(), ElementsAre(Up("/h/sub/", "b.htm"), Up("/h/sub/tief/", "c.htm")));
  settings_.SetChecked(Check::NoSubDir, true);
  monitor_.WaitIdle();
  // With NoSubDir back on, the sub change is ignored again and only the top-level a.htm goes.
  web_.Write("sub/b.htm", "drei");
  web_.Write("a.htm", "neu");
  EXPECT_THAT(PollAndTakeOperations(), ElementsAre(Up("/h", "a.htm")));
}

// --- The local side the engine cannot see never costs a file on the server. ---

TEST_F(MonitorTest, AWatchedFolderRenamedAwayDeletesNothingAndIsReportedOnceEachWay) {
  web_.Write("a.htm");
  web_.Write("sub/b.htm");
  SwitchOn();
  log_.Clear();
  std::string folder = web_.Folder();
  // Drops the trailing separator so the folder itself can be renamed.
  folder.pop_back();
  std::filesystem::rename(folder, folder + "-weg");
  EXPECT_THAT(PollAndTakeOperations(), IsEmpty());
  // Two polls, but ElementsAre accepts just one line: the outage is reported once, and nothing is
  // deleted.
  EXPECT_THAT(PollAndTakeOperations(), IsEmpty());
  EXPECT_TRUE(settings_.Checked(Check::KestravaActive));
  EXPECT_THAT(log_.Lines(), ElementsAre("Lokales Verzeichnis nicht lesbar oder leer: " + web_.Folder() +
                                        " – keine Übertragung, nächster Versuch beim nächsten Intervall."));

  std::filesystem::rename(folder + "-weg", folder);
  web_.Write("a.htm", "geändert");
  EXPECT_THAT(PollAndTakeOperations(), ElementsAre(Up("/h", "a.htm")));
  EXPECT_EQ(log_.Lines()[1], "Lokales Verzeichnis wieder verfügbar: " + web_.Folder() + ".");
}

TEST_F(MonitorTest, AWatchedFolderThatListsNoFileOrCannotBeOpenedDeletesNothing) {
  web_.Write("a.htm");
  web_.Write("b.htm");
  SwitchOn();
  web_.Remove("a.htm");
  web_.Remove("b.htm");  // an unmounted drive leaves an empty mount point just like this
  // A folder that lists no file is treated like an unreadable one, so a.htm and b.htm are not
  // deleted.
  EXPECT_THAT(PollAndTakeOperations(), IsEmpty());
  web_.Write("b.htm");
  const std::string root = web_.Folder();
  // The hook returns EIO for the watched root only and 0 for every other folder.
  SetFolderOpenFailureForTest([root](const std::string& folder) { return folder == root ? EIO : 0; });
  EXPECT_THAT(PollAndTakeOperations(), IsEmpty());
  SetFolderOpenFailureForTest(nullptr);
  // Back: the one file left now stands against the snapshot from before the outage.
  EXPECT_THAT(PollAndTakeOperations(), ElementsAre(Up("/h", "b.htm"), Del("/h", "a.htm")));
  const auto lines = log_.Lines();
  // The empty listing and the open failure follow each other without a recovery in between, so
  // they count as one outage with one line.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("Lokales Verzeichnis nicht lesbar"); }),
            1);
}

TEST_F(MonitorTest, FilesBelowAnUnlistableSubfolderNeverCountAsVanished) {
  web_.Write("a.htm");
  web_.Write("bleibt.htm");
  web_.Write("zu/b.htm");
  web_.Write("zu/tief/c.htm");
  SwitchOn();
  // The trailing separator matches the form in which the hook receives folder paths.
  const std::string closed = web_.Full("zu") + "/";
  SetFolderOpenFailureForTest([closed](const std::string& folder) { return folder == closed ? EACCES : 0; });
  // A real permission change is an attribute change the folder watcher hears of; the seam needs
  // one too (the mode set is the one the folder has, as the tests run as root).
  std::filesystem::permissions(closed, std::filesystem::status(closed).permissions());
  web_.Remove("a.htm");
  // a.htm is still deleted. Only the files below zu, which cannot be listed, are kept back.
  EXPECT_THAT(PollAndTakeOperations(), ElementsAre(Del("/h", "a.htm")));
  EXPECT_THAT(log_.Lines(), Contains("Verzeichnis nicht vollständig lesbar: " + closed +
                                     " – Dateien darin werden auf dem Server nicht gelöscht."));
  // The held folder produces no repeated operations or deletions on later polls.
  EXPECT_THAT(PollAndTakeOperations(), IsEmpty());

  // Readable again: its files were kept in the snapshot, so nothing is sent twice.
  SetFolderOpenFailureForTest(nullptr);
  EXPECT_THAT(PollAndTakeOperations(), IsEmpty());
  EXPECT_THAT(log_.Lines(), Contains("Verzeichnis wieder lesbar: " + closed + "."));
  web_.Remove("zu/tief/c.htm");
  // After recovery, a real removal below zu is deleted normally, at its mirrored dir
  // "/h/zu/tief/".
  EXPECT_THAT(PollAndTakeOperations(), ElementsAre(Del("/h/zu/tief/", "c.htm")));
}

TEST_F(MonitorTest, ASecondSaveWithinTheSameSecondIsUploaded) {
  web_.Write("a.htm", "eins");
  // SetTime takes whole seconds and nanoseconds.
  web_.SetTime("a.htm", 1700000000, 100);
  web_.Write("b.htm", "eins");
  web_.SetTime("b.htm", 1700000000, 100);
  SwitchOn();
  web_.Write("a.htm", "zwei");
  web_.SetTime("a.htm", 1700000000, 900);  // same second, later nanoseconds
  web_.Write("b.htm", "drei!");
  web_.SetTime("b.htm", 1700000000, 100);  // same time, other size
  // Both files are sent: a later nanosecond value and a different size each count as a change
  // within one second.
  EXPECT_THAT(PollAndTakeOperations(), ElementsAre(Up("/h", "a.htm"), Up("/h", "b.htm")));
}

// caseChoice selects the ApplyNameCase mode: 0 keeps, 1 uppercases, 2 lowercases. uploaded is the
// remote name the upload gets.
struct CaseRenameCase {
  std::string name;
  std::string before;
  std::string after;
  int caseChoice;
  std::string uploaded;
};

class CaseRenameTest : public MonitorTest, public ::testing::WithParamInterface<CaseRenameCase> {};

TEST_P(CaseRenameTest, KeepsOnTheServerWhatTheUploadJustPutThere) {
  const CaseRenameCase& c = GetParam();
  settings_.Select(Choice::Case, c.caseChoice);
  web_.Write(c.before);
  web_.Write("anderes.htm");
  SwitchOn();
  // A rename that, once the case choice is applied, gives the server the same name. Deleting the
  // old name would remove what the upload just wrote, so it is logged as not deleted. anderes.htm,
  // which really vanished, is still deleted.
  std::filesystem::rename(web_.Full(c.before), web_.Full(c.after));
  web_.Remove("anderes.htm");
  // The remote dir goes through the same conversion; with choice 1, "/h" becomes "/H".
  const std::string dir = ApplyNameCase("/h", c.caseChoice);
  EXPECT_THAT(PollAndTakeOperations(),
              ElementsAre(Up(dir, c.uploaded), Del(dir, ApplyNameCase("anderes.htm", c.caseChoice))));
  EXPECT_THAT(log_.Lines(), Contains("Nicht gelöscht: " + web_.Full(c.before) + " – " + web_.Full(c.after) +
                                     " hat auf dem Server denselben Namen (Groß-/Kleinschreibung nicht "
                                     "unterschieden)."));
}

// Choice 0 with Page and page, choice 2 with Bild and BILD both becoming bild.htm, and choice 1
// with über and Über both becoming ÜBER.HTM, umlauts included.
INSTANTIATE_TEST_SUITE_P(Cases, CaseRenameTest,
                         ::testing::Values(CaseRenameCase{"CaseOnlyRename", "Page.htm", "page.htm", 0, "page.htm"},
                                           CaseRenameCase{"MergedByLowerCase", "Bild.htm", "BILD.htm", 2, "bild.htm"},
                                           CaseRenameCase{"MergedByUpperCase", "über.htm", "Über.htm", 1, "ÜBER.HTM"}),
                         [](const auto& info) { return info.param.name; });

// --- Threads: the engine works on its own; a switch waits for a running poll. ---

TEST_F(MonitorTest, TimerEventsDuringAPollAreCountedButStartNoSecondPoll) {
  SwitchOn();
  web_.Write("a.htm");
  ftp_.Hold();
  // Hold blocks the client's next operation until Release, so the poll started by the third event
  // stays running on this thread.
  std::thread ticks([this] { Poll(); });
  ftp_.WaitUntilHeld();
  EXPECT_TRUE(monitor_.PollRunning());
  for (int i = 0; i < 3; ++i) monitor_.TickForTest();  // the sixth event is due, but a poll runs
  // Events keep counting during the poll, but event 6 starts no second poll and is not made up
  // afterwards.
  EXPECT_EQ(monitor_.TickCounter(), 6);
  ftp_.Release();
  ticks.join();
  EXPECT_FALSE(monitor_.PollRunning());
  // Only the held upload of a.htm. The next poll falls due at event 9.
  EXPECT_EQ(ftp_.Operations().size(), 1u);
  web_.Write("b.htm");
  EXPECT_THAT(PollAndTakeOperations(), ElementsAre(Up("/h", "b.htm")));  // at the ninth
}

TEST_F(MonitorTest, SwitchingOnDuringAPollReturnsAtOnceAndTakesItsSnapshotAfterThePoll) {
  SwitchOn();
  web_.Write("a.htm");
  ftp_.Hold();
  std::thread ticks([this] { Poll(); });
  ftp_.WaitUntilHeld();
  log_.Clear();
  // Neither call waits for the running poll; their log lines are written at once.
  settings_.SetChecked(Check::KestravaActive, false);
  settings_.SetChecked(Check::KestravaActive, true);
  // Both lines are logged at once, while the switch-on itself waits for the poll to end.
  EXPECT_THAT(log_.Lines(), ElementsAre(kOff, kOn));
  web_.Write("b.htm");  // after the poll's scan, before the new snapshot
  ftp_.Release();
  ticks.join();
  monitor_.WaitIdle();
  // The deferred switch-on restarted the timer count.
  EXPECT_EQ(monitor_.TickCounter(), 0);
  // The switch-on snapshot came after the poll's commit and so holds b.htm.
  EXPECT_THAT(PollAndTakeOperations(), IsEmpty());
}

TEST_F(MonitorTest, StopCutsARunningOperationShortWithoutStoppingMonitoringOrCallingTheHost) {
  SwitchOn();
  web_.Write("a.htm");
  web_.Write("b.htm");
  ftp_.Hold();
  std::thread ticks([this] { Poll(); });
  ftp_.WaitUntilHeld();
  host_.Clear();
  // Stop arrives while the upload of a.htm is held. It cancels that operation, and b.htm is never
  // sent.
  monitor_.Stop();
  ticks.join();
  EXPECT_TRUE(ftp_.Cancelled());
  EXPECT_EQ(ftp_.Operations().size(), 1u);
  // No host calls and no automatic switch-off, unlike an error stop.
  EXPECT_THAT(host_.Calls(), IsEmpty());
  EXPECT_TRUE(settings_.Checked(Check::KestravaActive));  // a shutdown is no error stop
}

// Waits (bounded, generously) until the server stand-in has seen count operations.
bool WaitForOperations(const FakeFtpClient& ftp, std::size_t count) {
  // Up to 1000 sleeps of 10 ms, about ten seconds. On timeout it returns false, so the ASSERT
  // fails instead of the test hanging.
  for (int i = 0; i < 1000 && ftp.Operations().size() < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ftp.Operations().size() >= count;
}

TEST_F(MonitorTest, AtSofortAChangeStartsAPollWithoutWaitingForTheTimer) {
  web_.Write("alt.htm");
  SwitchOn();
  monitor_.SetChangeTriggerForTest(true);  // the timer stays still: only the change can start a poll
  web_.Write("neu.htm");
  ASSERT_TRUE(WaitForOperations(ftp_, 1));
  EXPECT_THAT(ftp_.Summary(), ElementsAre(Up("/h", "neu.htm")));
  EXPECT_EQ(monitor_.TickCounter(), 0);  // the timer's count is its own
  // A change-triggered poll still writes its OK line.
  EXPECT_THAT(log_.Lines(), Contains("[OK]"));

  // A change while that kind of poll runs gets a poll of its own once the running one is done.
  ftp_.Clear();
  ftp_.Hold();
  web_.Write("eins.htm");
  ftp_.WaitUntilHeld();
  web_.Write("zwei.htm");
  // Twice the settle time lets the second change register while the first poll is held, so it
  // needs a poll of its own.
  std::this_thread::sleep_for(Monitor::kSettleTime * 2);
  ftp_.Release();
  ASSERT_TRUE(WaitForOperations(ftp_, 2));
  EXPECT_THAT(ftp_.Summary(), ElementsAre(Up("/h", "eins.htm"), Up("/h", "zwei.htm")));
  EXPECT_EQ(monitor_.TickCounter(), 0);
}

TEST_F(MonitorTest, LongerIntervalsKeepTheirScheduleWhatEverChanges) {
  settings_.Select(Choice::Interval, 1);  // "10 Sekunden"
  SwitchOn();
  monitor_.SetChangeTriggerForTest(true);
  web_.Write("neu.htm");
  // Four settle times pass with the change trigger on, yet nothing is sent: at this interval a
  // change does not start a poll.
  std::this_thread::sleep_for(Monitor::kSettleTime * 4);
  EXPECT_THAT(ftp_.Operations(), IsEmpty());
  // Ten one-second events make one 10-second interval, and the poll then sends the change.
  for (int i = 0; i < 10; ++i) monitor_.TickForTest();
  EXPECT_THAT(ftp_.Summary(), ElementsAre(Up("/h", "neu.htm")));
}

}  // namespace
}  // namespace kestrava
