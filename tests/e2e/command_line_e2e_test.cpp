// The program's command line end to end: help and version without a display, the window's
// refusal without one, a settings file made with --einrichten and then used against a real FTP
// server (pyftpdlib on 127.0.0.1), and the window program's second start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cli/setup_values.h"
#include "headless_program.h"
#include "settings/advanced_options.h"
#include "settings/settings.h"
#include "settings/settings_store.h"
#include "support/ftp_server.h"
#include "support/temp_dir.h"

namespace kestrava::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The start of the engine's start-up log line. Tests wait for it to know that monitoring is
// running.
constexpr const char* kStarted = "FTP-Kestrava gestartet und verwendet Einstellungen aus ";

// Reads a settings file back through SettingsStore with empty hooks, so the tests compare the
// unscrambled values.
void LoadSettings(const fs::path& file, Settings& settings) {
  SettingsStore store(settings, SettingsStore::Hooks{});
  store.SetSettingsFile(file.string());
  store.LoadSaveSettings(1);
}

struct InfoCase {
  std::vector<std::string> args;
  std::string expected;
};

class InformationTest : public ::testing::TestWithParam<InfoCase> {};

// Help and version must work with no display: status 0, the text on stdout, and nothing at all on
// stderr.
TEST_P(InformationTest, GoesToStdoutWithStatusZeroWithoutADisplay) {
  TempDir folder{"kestrava-e2e-cli"};
  HeadlessProgram program(folder.Path());
  EXPECT_EQ(program.Run(GetParam().args, {.withoutDisplay = true}), 0) << program.Stderr();
  EXPECT_THAT(program.Stdout(), HasSubstr(GetParam().expected));
  EXPECT_EQ(program.Stderr(), "") << "nothing from the window toolkit";
}

INSTANTIATE_TEST_SUITE_P(
    Options, InformationTest,
    ::testing::Values(InfoCase{{"--help"}, "ftp-kestrava --einrichten EINSTELLUNGSDATEI [NAME=WERT …]"},
                      InfoCase{{"-h"}, "  3  --headless: ein FTP-Fehler hat die Überwachung beendet"},
                      InfoCase{{"--help"}, "  Loeschenbestaetigen"}, InfoCase{{"--version"}, "FTP-Kestrava 1.5.0\n"},
                      InfoCase{{"-V"}, "FTP-Kestrava 1.5.0\n"}));

// Started with no arguments and no display, the window program points to headless mode on stderr,
// ends with status 2 and writes no log.
TEST(WindowProgram, WithoutADisplayNamesHeadlessModeAndEndsWithStatusTwo) {
#ifndef KESTRAVA_E2E_WITH_GUI
  GTEST_SKIP() << "built without the window";
#endif
  TempDir folder{"kestrava-e2e-cli"};
  HeadlessProgram program(folder.Path());
  EXPECT_EQ(program.Run({}, {.withoutDisplay = true}), 2);
  EXPECT_THAT(program.Stderr(), HasSubstr("ftp-kestrava --headless [EINSTELLUNGSDATEI]"));
  EXPECT_EQ(program.Stdout(), "");
  EXPECT_FALSE(fs::exists(program.LogFile())) << "nothing started";
}

class SetupTest : public ::testing::Test {
 protected:
  // The server's "web" folder is made up front, because ServerPairs sets the remote folder to
  // /web/.
  SetupTest() : program_(programFolder_.Path()) { server_.MakeFolder("web"); }

  // --einrichten with these pairs and this text on stdin; the exit status.
  std::optional<int> Setup(std::vector<std::string> pairs, const std::string& input = "") {
    // Puts "--einrichten FILE" in front of the pairs. The input text is fed to stdin, which is
    // where the password comes from.
    pairs.insert(pairs.begin(), {"--einrichten", file_.string()});
    return program_.Run(pairs, {.input = input});
  }

  std::vector<std::string> ServerPairs() const {
    // The scheme and the trailing slash are tidied away on save. The ignore pattern is the text
    // \entwurf.
    return {"Server=ftp://" + server_.Address() + "/",
            "Verzeichnis=/web/",
            "Benutzer=" + server_.User(),
            "Lokal=" + watched_.Path().string(),
            "Ignorieren=\\entwurf",
            "Intervall=sofort",
            "Passiv=ja"};
  }

  // Declaration order matters: file_ and program_ both use programFolder_, which must already be
  // built.
  TestFtpServer server_;
  TempDir programFolder_{"kestrava-e2e-program"};
  TempDir watched_{"kestrava-e2e-web"};
  fs::path file_ = programFolder_ / "Kunde.FtpKV";
  HeadlessProgram program_;
};

TEST_F(SetupTest, MakesASettingsFileThatHeadlessModeMirrorsWith) {
  ASSERT_EQ(Setup(ServerPairs(), server_.Password() + "\n"), 0) << program_.Stderr();
  EXPECT_THAT(program_.Stdout(), HasSubstr("Einstellungen gespeichert in »" + file_.string() + "«."));
  struct stat info {};
  ASSERT_EQ(stat(file_.c_str(), &info), 0);
  // The settings file must be readable and writable by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string text = FileText(file_);
  EXPECT_THAT(text, Not(HasSubstr(server_.Password()))) << "the FTP fields are scrambled";
  EXPECT_THAT(text, Not(HasSubstr(server_.User())));
  Settings stored;
  LoadSettings(file_, stored);
  EXPECT_EQ(stored.Text(Field::ServerName), server_.Address()) << "tidied as the form does";
  EXPECT_EQ(stored.Text(Field::RemoteDir), "/web");
  EXPECT_EQ(stored.Text(Field::LocalFolder), watched_.Folder());
  EXPECT_EQ(stored.Text(Field::Password), server_.Password());

  // Runs headless mode on the file just made, against the real test server.
  program_.Start({file_.string()});
  ASSERT_TRUE(WaitUntil([&] { return FileText(program_.LogFile()).find(kStarted) != std::string::npos; }))
      << program_.Stderr();
  // After the starting snapshot (shown by a first upload), a file to skip and one to upload.
  WriteFileBytes(watched_ / "erste.htm", "e");
  // The first upload shows that the starting snapshot has been taken.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(server_.Root() / "web/erste.htm"); })) << program_.Stderr();
  server_.MakeFolder("web/entwurf");  // so that only the pattern keeps the file away
  WriteFileBytes(watched_ / "entwurf/neu.htm", "nicht hochladen");
  WriteFileBytes(watched_ / "index.htm", "Hallo");
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(server_.Root() / "web/index.htm"); }))
      << program_.Stderr() << FileText(program_.LogFile());
  EXPECT_EQ(ReadFileBytes(server_.Root() / "web/index.htm"), "Hallo");
  EXPECT_EQ(program_.Signal(SIGTERM), 0);
  // Checked after the run has ended: the ignore pattern kept the draft file off the server.
  EXPECT_FALSE(fs::exists(server_.Root() / "web/entwurf/neu.htm"));
}

// A second setup with empty stdin keeps the stored password and changes only the named fields.
TEST_F(SetupTest, WithoutInputTheStoredPasswordStays) {
  ASSERT_EQ(Setup(ServerPairs(), "alt und geheim\n"), 0) << program_.Stderr();
  const std::string advanced = AdvancedOptions().front().key;  // any key of [Erweitert]
  // "klein" stores Case index 2, and NurEineEbene=1 counts as yes.
  ASSERT_EQ(Setup({"Benutzer=berta", "Gross=klein", "NurEineEbene=1", advanced + "=ja"}, ""), 0) << program_.Stderr();
  Settings stored;
  LoadSettings(file_, stored);
  EXPECT_EQ(stored.Text(Field::Password), "alt und geheim");
  EXPECT_EQ(stored.Text(Field::UserName), "berta");
  EXPECT_EQ(stored.Selected(Choice::Case), 2);
  EXPECT_TRUE(stored.Checked(Check::NoSubDir));
  EXPECT_TRUE(stored.AdvancedFlag(advanced));
  // The advanced options are written to their own [Erweitert] section, with CRLF line ends.
  EXPECT_THAT(FileText(file_), HasSubstr("[Erweitert]\r\n"));
  EXPECT_EQ(stored.Text(Field::ServerName), server_.Address()) << "what was not named stays";
}

struct RefusalCase {
  std::vector<std::string> args;
  std::string input;
  std::string message;
};

// Combines the fixture with a parameter, so every refusal runs against a real settings file.
class SetupRefusalTest : public SetupTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SetupRefusalTest, NamesTheValueEndsWithStatusTwoAndLeavesTheFileAlone) {
  // First a valid file is made and its text recorded, so the refused call can be shown to leave it
  // byte for byte the same.
  ASSERT_EQ(Setup(ServerPairs(), "geheim\n"), 0) << program_.Stderr();
  const std::string before = FileText(file_);
  EXPECT_EQ(Setup(GetParam().args, GetParam().input), 2);
  EXPECT_THAT(program_.Stderr(), HasSubstr(GetParam().message));
  EXPECT_EQ(FileText(file_), before);
}

// The cases include a password given as an argument, a pair with no "=", and a control character
// in the password read from stdin. One case has a valid Gross next to a Server with a tab; the
// whole call is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetupRefusalTest,
    ::testing::Values(
        RefusalCase{{"Lokal=/gibt/es/nicht"}, "", "»Lokal«: Das Verzeichnis »/gibt/es/nicht/« gibt es nicht."},
        RefusalCase{{"Farbe=rot"}, "", "Unbekannte Einstellung »Farbe«"},
        RefusalCase{{"Kennwort=geheim"}, "", "Das Kennwort wird nie als Argument angegeben"},
        RefusalCase{{"Intervall=7 Sekunden"}, "", "»Intervall«: »7 Sekunden« steht nicht in der Liste"},
        RefusalCase{{"Passiv=vielleicht"}, "", "»Passiv«: »vielleicht« ist weder ja noch nein."},
        RefusalCase{{"Gross=GROSS", "Server=a\tb"}, "", "»Server«: Steuerzeichen"},
        RefusalCase{{"Server"}, "", "»Server« ist keine Angabe der Form NAME=WERT."},
        RefusalCase{{"Benutzer=x"},
                    std::string("a\x1b"
                                "b\n"),
                    "Ungültiges Kennwort"}));

// An existing file without a [Common] section is not a settings file, so setup refuses to
// overwrite it.
TEST_F(SetupTest, RefusesToOverwriteAFileThatIsNoSettingsFile) {
  WriteFileBytes(file_, "wichtige Notizen\n");
  EXPECT_EQ(Setup(ServerPairs(), "geheim\n"), 2);
  EXPECT_THAT(program_.Stderr(), HasSubstr("[Common] fehlt"));
  EXPECT_EQ(FileText(file_), "wichtige Notizen\n");
}

TEST_F(SetupTest, OnATerminalAsksForEachSettingAndThePasswordWithoutEcho) {
  // With a terminal attached, setup asks for each setting in turn instead of taking pairs.
  program_.StartCommand({"--einrichten", file_.string()}, {.withTerminal = true});
  ASSERT_TRUE(WaitUntil([&] {
    return program_.Stdout().find("FTP-Server [ftp.ihr-server.de]: ") != std::string::npos;
  })) << program_.Stdout()
      << program_.Stderr();
  // Server, folder, user, local folder; all others keep their values (empty answers).
  std::string answers = server_.Address() + "\n/web\n" + server_.User() + "\n" + watched_.Path().string() + "\n";
  // Adds one empty answer for each setting after the first four, so each of them keeps its value.
  for (std::size_t i = 4; i < SetupNames().size(); ++i) answers += "\n";
  program_.Answer(answers.substr(0, answers.size() - 1));
  ASSERT_TRUE(WaitUntil([&] {
    return program_.Stdout().find("Kennwort (leer lassen: unverändert): ") != std::string::npos;
  })) << program_.Stdout();
  // The interval prompt lists the choices and shows the current value in brackets.
  EXPECT_THAT(program_.Stdout(), HasSubstr("Intervall (sofort, 10 Sekunden, … 3 Tage) [sofort]: "));
  std::string terminal = program_.TerminalOutput();  // the echo of what was typed
  EXPECT_THAT(terminal, HasSubstr(server_.Address()));
  program_.Answer("streng geheim");
  EXPECT_EQ(program_.WaitForExit(), 0) << program_.Stderr();
  // The terminal's output is collected in two parts, so the password check covers everything it
  // echoed.
  terminal += program_.TerminalOutput();
  EXPECT_THAT(terminal, Not(HasSubstr("streng geheim")));
  Settings stored;
  LoadSettings(file_, stored);
  EXPECT_EQ(stored.Text(Field::ServerName), server_.Address());
  EXPECT_EQ(stored.Text(Field::LocalFolder), watched_.Folder());
  EXPECT_EQ(stored.Text(Field::Password), "streng geheim");
  EXPECT_EQ(stored.Text(Field::IgnorePatterns), "\\temp \\tmp \\backups") << "kept by an empty answer";
}

// While a headless engine runs on a file, a window program started on the same file reports this
// on stderr and starts nothing.
TEST_F(SetupTest, TheWindowProgramBesideAHeadlessEngineOnTheSameFileSaysSo) {
#ifndef KESTRAVA_E2E_WITH_GUI
  GTEST_SKIP() << "built without the window";
#endif
  ASSERT_EQ(Setup(ServerPairs(), "geheim\n"), 0) << program_.Stderr();
  program_.Start({file_.string()});
  ASSERT_TRUE(WaitUntil([&] { return FileText(program_.LogFile()).find(kStarted) != std::string::npos; }))
      << program_.Stderr();
  TempDir windowFolder{"kestrava-e2e-window"};
  TempDir home{"kestrava-e2e-home"};
  HeadlessProgram window(windowFolder.Path());
  // The offscreen platform lets the window program run with no display, and its own HOME keeps it
  // apart from the user's files.
  window.StartCommand({file_.string()}, {.env = {"QT_QPA_PLATFORM=offscreen", "HOME=" + home.Path().string()}});
  EXPECT_TRUE(WaitUntil([&] {
    return window.Stderr().find("FTP-Kestrava läuft bereits ohne Fenster mit der Einstellungsdatei »" + file_.string() +
                                "«") != std::string::npos;
  })) << window.Stderr();
  EXPECT_FALSE(fs::exists(window.LogFile())) << "the window program started nothing";
  window.Signal(SIGKILL);  // its message box waits for a click
  EXPECT_EQ(program_.Signal(SIGTERM), 0);
}

// A second window program on the same default settings file ends with status 0, and the first
// keeps running.
TEST(WindowProgram, ASecondStartWithTheSameSettingsFileEndsAndLeavesTheFirst) {
#ifndef KESTRAVA_E2E_WITH_GUI
  GTEST_SKIP() << "built without the window";
#endif
  TempDir firstFolder{"kestrava-e2e-window"};
  TempDir secondFolder{"kestrava-e2e-window2"};
  TempDir home{"kestrava-e2e-home"};
  const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "HOME=" + home.Path().string(),
                                        "XDG_CONFIG_HOME=" + home.Full(".config")};
  HeadlessProgram first(firstFolder.Path());
  const fs::path file = first.DefaultSettingsFile();
  // A bare "[Common]" header is enough for a file the program accepts.
  WriteFileBytes(file, "[Common]\r\n");
  first.StartCommand({}, {.env = env});
  ASSERT_TRUE(WaitUntil([&] { return first.LogHasPrefix(kStarted); })) << first.Stderr();

  HeadlessProgram second(secondFolder.Path());
  EXPECT_EQ(second.Run({file.string()}, {.env = env}), 0) << second.Stderr();
  EXPECT_FALSE(fs::exists(second.LogFile()));
  EXPECT_TRUE(first.Running());
  const auto lines = first.LogLines();
  // The first program's log holds only its own start line, since the second start began no
  // monitoring.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with(kStarted); }), 1);
  EXPECT_EQ(first.Signal(SIGTERM), 0);
}

}  // namespace
}  // namespace kestrava::test
