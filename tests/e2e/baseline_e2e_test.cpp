// The promises that outlive one program run, end to end: changes made while the program was not
// running arrive, failed transfers arrive once the server accepts them, and a local accident
// never wipes the server.
#include <signal.h>
#include <unistd.h>

#include "headless_fixture.h"

namespace kestrava::test {
namespace {

using ::testing::HasSubstr;

// The start of the log line written when a folder has no stored state. Only a run without a
// baseline writes it.
constexpr const char* kNoBaseline = "Kein gespeicherter Stand für ";

// Adds counted restarts on top of HeadlessTest, together with helpers for a mirrored set of files.
class BaselineE2eTest : public HeadlessTest {
 protected:
  // Starts again with the settings file as it is (the program never writes it).
  void Restart() {
    // The log keeps lines from earlier runs, so each restart raises starts_ and waits until the
    // log holds that many start lines.
    program_.Start();
    const int expected = ++starts_;
    ASSERT_TRUE(WaitUntil([&] { return CountLines(kStarted) == expected; })) << program_.Stderr();
  }
  // After the first start, starts_ is 1, so the first Restart waits for a second start line.
  void StartFirst(const RunOptions& options) {
    StartWith(options);
    starts_ = 1;
  }
  // Counts matching lines across every run that wrote to the log.
  int CountLines(const std::string& prefix) const {
    int n = 0;
    for (const auto& line : program_.LogLines()) n += line.starts_with(prefix) ? 1 : 0;
    return n;
  }
  // "f00.htm" … "f19.htm", locally and on the server.
  void MirroredFiles(int n) {
    for (int i = 0; i < n; ++i) {
      // Numbers below 10 get a leading zero: 3 gives "f03.htm" and 11 gives "f11.htm". Each file's
      // content is its own name.
      const std::string name = "f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".htm";
      WriteLocal(name, name);
      server_.PutFile("web/" + name, name);
    }
  }
  int RemoteFiles() const {
    int n = 0;
    // Only regular files directly in the server's "web" folder are counted; subfolders are not.
    for (const auto& entry : fs::directory_iterator(server_.Root() / "web")) n += entry.is_regular_file() ? 1 : 0;
    return n;
  }

  int starts_ = 0;
};

TEST_F(BaselineE2eTest, ChangesMadeWhileTheProgramWasNotRunningArriveAtTheNextStart) {
  WriteLocal("alt.htm", "alt");
  WriteLocal("sub/weg.htm", "weg");
  server_.PutFile("web/alt.htm", "alt");
  server_.PutFile("web/sub/weg.htm", "weg");
  StartFirst({});
  // Waiting for this line means the first run has handled its missing baseline before it is
  // stopped.
  ASSERT_TRUE(WaitUntil([&] { return program_.LogHasPrefix(kNoBaseline); }));
  ASSERT_EQ(program_.Signal(SIGTERM), 0);

  WriteLocal("alt.htm", "geändert, während das Programm aus war");
  WriteLocal("neu.htm", "neu");
  fs::remove(fs::path(local_) / "sub/weg.htm");
  Restart();
  // The deletion is awaited first; the two uploads are then checked against the server.
  ASSERT_TRUE(WaitUntil([&] { return !RemoteExists("web/sub/weg.htm"); })) << program_.Stdout();
  EXPECT_EQ(Remote("web/alt.htm"), "geändert, während das Programm aus war");
  EXPECT_EQ(Remote("web/neu.htm"), "neu");
  EXPECT_EQ(CountLines(kNoBaseline), 1);  // the second start had its baseline
  EXPECT_EQ(program_.Signal(SIGTERM), 0);
}

// With ignoreErrors, an upload into a folder the server lacks is logged as "[FEHLER: " and the run
// goes on. The file is sent once the folder exists, even though nothing changed locally.
TEST_F(BaselineE2eTest, WithErrorsIgnoredAFailedUploadArrivesOnceTheServerAcceptsIt) {
  WriteLocal("a.htm", "a");
  StartFirst({.ignoreErrors = true});
  WriteLocal("neuer-ordner/b.htm", "b");  // no such folder on the server yet
  ASSERT_TRUE(WaitUntil([&] { return program_.LogHasPrefix("[FEHLER: "); })) << program_.Stdout();
  server_.MakeFolder("web/neuer-ordner");  // the server accepts it now; nothing changes locally
  ASSERT_TRUE(WaitUntil([&] { return RemoteExists("web/neuer-ordner/b.htm"); })) << program_.Stdout();
  EXPECT_EQ(Remote("web/neuer-ordner/b.htm"), "b");
  EXPECT_TRUE(program_.Running());
  EXPECT_EQ(program_.Signal(SIGTERM), 0);
}

// Without ignoreErrors the same failure ends the run with status 3. The file is still pending at
// the next start and arrives there together with a later change.
TEST_F(BaselineE2eTest, AfterAnErrorStopAndARestartThePendingFileArrives) {
  WriteLocal("a.htm", "a");
  StartFirst({});
  WriteLocal("neuer-ordner/b.htm", "b");
  EXPECT_EQ(program_.WaitForExit(), 3) << program_.Stdout();  // the error stop
  server_.MakeFolder("web/neuer-ordner");
  WriteLocal("c.htm", "danach");
  Restart();
  ASSERT_TRUE(WaitUntil([&] { return RemoteExists("web/neuer-ordner/b.htm") && RemoteExists("web/c.htm"); }))
      << program_.Stdout();
  EXPECT_FALSE(RemoteExists("web/a.htm"));  // there before the first start: not a change
  EXPECT_EQ(program_.Signal(SIGTERM), 0);
}

// Moving the watched folder aside and creating an empty one in its place makes all 20 mirrored
// files go missing at once, while one new file appears.
TEST_F(BaselineE2eTest, AWatchedFolderSwappedForOneWithASingleNewFileUploadsItAndDeletesNothing) {
  MirroredFiles(20);
  StartFirst({});
  const fs::path folder = fs::path(local_).parent_path();
  fs::rename(folder, folder.string() + "-alt");
  fs::create_directory(folder);
  WriteLocal("neu.htm", "neu");
  ASSERT_TRUE(WaitUntil([&] { return RemoteExists("web/neu.htm"); })) << program_.Stdout();
  // The held-back deletion is reported as 20 of 20. Afterwards the server must still hold all 20
  // files plus neu.htm, which makes 21.
  WaitTwoPollsAfterLogLine("Massenlöschung zurückgehalten: 20 von 20 Dateien fehlen in " + local_ +
                           " – sie bleiben auf dem Server und werden nicht mehr abgeglichen.");
  EXPECT_EQ(RemoteFiles(), 21);
  EXPECT_FALSE(program_.LogHasPrefix("Lösche Datei "));
  EXPECT_EQ(program_.Signal(SIGTERM), 0);
  // Removes the copy that was moved aside.
  fs::remove_all(folder.string() + "-alt");
}

// Three missing files out of 20 do not trigger the mass-deletion hold, so they are deleted without
// any "Massenlöschung" line.
TEST_F(BaselineE2eTest, DeletingThreeOfTwentyFilesDeletesThemAtOnce) {
  MirroredFiles(20);
  StartFirst({});
  for (const char* name : {"f03.htm", "f11.htm", "f17.htm"}) fs::remove(fs::path(local_) / name);
  ASSERT_TRUE(WaitUntil([&] { return RemoteFiles() == 17; })) << program_.Stdout();
  EXPECT_FALSE(RemoteExists("web/f11.htm"));
  EXPECT_FALSE(program_.LogHasPrefix("Massenlöschung"));
  EXPECT_EQ(program_.Signal(SIGTERM), 0);
}

TEST_F(BaselineE2eTest, ATruncatedBaselineFileIsIgnoredAndNothingIsDeleted) {
  MirroredFiles(4);
  StartFirst({});
  ASSERT_EQ(program_.Signal(SIGTERM), 0);
  // The first run must have written a baseline file, or there would be nothing to damage.
  const fs::path baseline = BaselineFile();
  ASSERT_FALSE(baseline.empty());
  // Cutting the file to half its size makes it unreadable. If it were still used, the two files
  // removed below would become deletions on the server.
  fs::resize_file(baseline, fs::file_size(baseline) / 2);
  for (const char* name : {"f00.htm", "f01.htm"}) fs::remove(fs::path(local_) / name);
  Restart();
  ASSERT_TRUE(WaitUntil([&] {
    return program_.LogHas("Gespeicherter Stand " + baseline.string() +
                           " ist unlesbar oder beschädigt und wird nicht verwendet – Änderungen vor dem "
                           "Einschalten werden nicht übertragen.");
  }));
  // Monitoring works from the fresh snapshot on.
  WriteLocal("neu.htm", "neu");
  ASSERT_TRUE(WaitUntil([&] { return RemoteExists("web/neu.htm"); })) << program_.Stdout();
  // The 4 mirrored files all stay, and neu.htm is added, which makes 5.
  EXPECT_EQ(RemoteFiles(), 5);
  EXPECT_EQ(program_.Signal(SIGTERM), 0);
}

TEST_F(BaselineE2eTest, NeitherLinksOutOfTheFolderNorTheProgramsOwnFilesArePublished) {
  // The watched folder holds the program folder (settings, log, state) and two links out of it.
  const std::string watched = programFolder_.Folder();
  WriteFileBytes(watched + "index.htm", "x");
  TempDir elsewhere{"kestrava-e2e-private"};
  WriteFileBytes(elsewhere / "private_key.txt", "geheim");
  StartFirst({.localFolder = watched});
  ASSERT_EQ(symlink((elsewhere / "private_key.txt").c_str(), (watched + "notes.txt").c_str()), 0);
  // This link points outside the watched folder, just as notes.txt does.
  ASSERT_EQ(symlink("/proc/self/environ", (watched + "env.txt").c_str()), 0);
  WriteFileBytes(watched + "neu.htm", "neu");
  ASSERT_TRUE(WaitUntil([&] { return RemoteExists("web/neu.htm"); })) << program_.Stdout();
  WaitTwoPollsAfterLogLine(
      "Nicht übertragen: " + watched +
      "notes.txt – symbolische Verknüpfung auf ein Ziel außerhalb des überwachten Verzeichnisses.");
  EXPECT_FALSE(RemoteExists("web/notes.txt"));
  EXPECT_FALSE(RemoteExists("web/env.txt"));
  // The program's log lies inside the watched folder and must not be uploaded.
  EXPECT_FALSE(RemoteExists("web/FTP-Kestrava-Protokoll.txt"));
  int named = 0;
  // Counts the lines that name env.txt, across all polls.
  for (const auto& line : program_.LogLines())
    named += line.starts_with("Nicht übertragen: " + watched + "env.txt") ? 1 : 0;
  EXPECT_EQ(named, 1);  // once, not at every poll
  EXPECT_EQ(program_.Signal(SIGTERM), 0);
}

}  // namespace
}  // namespace kestrava::test
