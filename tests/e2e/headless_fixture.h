#pragma once
// The headless program against pyftpdlib on 127.0.0.1 with a watched folder of its own: the
// settings file as the window program writes it, and helpers to look at both sides.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "headless_program.h"
#include "settings/settings.h"
#include "settings/settings_store.h"
#include "support/ftp_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace kestrava::test {

namespace fs = std::filesystem;

constexpr const char* kTextTypes = ".htm .html .shtml .pl .php .php3 .php4 .txt .inc .htt";
constexpr const char* kBinaryTypes = ".jpe .jpg .png .gif .com .exe .zip .rar .class .wav";
constexpr const char* kStarted = "FTP-Kestrava gestartet und verwendet Einstellungen aus ";

struct RunOptions {
  std::string remoteDir = "/web";
  int caseChoice = 0;
  bool ignoreErrors = false;
  bool confirmDelete = false;
  bool complete = true;       // false: no local folder that exists
  std::string localFolder{};  // empty: the fixture's watched folder
  bool createFolders = true;  // [Erweitert] OrdnerAnlegen
  std::string serverField{};  // empty: the test server's address
};

class HeadlessTest : public ::testing::Test {
 protected:
  HeadlessTest() : program_(programFolder_.Path()) {
    server_.MakeFolder("web/sub");
    local_ = watched_.Path().string() + "/";
  }

  // The settings file as the window program saves it (scrambled FTP value included): monitoring
  // on, interval "sofort", passive FTP.
  void WriteSettings(const RunOptions& options, const fs::path& file) {
    Settings settings;
    settings.SetText(Field::ServerName, options.serverField.empty() ? server_.Address() : options.serverField);
    settings.SetText(Field::RemoteDir, options.remoteDir);
    settings.SetText(Field::UserName, server_.User());
    settings.SetText(Field::Password, server_.Password());
    const std::string local = options.localFolder.empty() ? local_ : options.localFolder;
    settings.SetText(Field::LocalFolder, options.complete ? local : local + "fehlt/");
    settings.SetText(Field::TextTypes, kTextTypes);
    // Not the default list: its "\tmp" would match every path below /tmp, where the tests work.
    settings.SetText(Field::IgnorePatterns, "\\entwurf \\backups");
    settings.SetText(Field::BinaryTypes, kBinaryTypes);
    settings.Select(Choice::Interval, 0);
    settings.Select(Choice::Case, options.caseChoice);
    settings.SetChecked(Check::PassivFtp, true);
    settings.SetChecked(Check::KestravaActive, true);
    settings.SetChecked(Check::IgnoreErrors, options.ignoreErrors);
    settings.SetChecked(Check::ConfirmDelete, options.confirmDelete);
    if (!options.createFolders) settings.SetAdvanced("OrdnerAnlegen", "0");
    SettingsStore store(settings, {[] {}, [](const std::string&) { return false; }, [] {}});
    store.SetSettingsFile(file.string());
    store.SetStartupComplete(true);
    store.LoadSaveSettings(0);
  }

  void StartWithoutWaiting(const RunOptions& options) {
    WriteSettings(options, program_.DefaultSettingsFile());
    program_.Start();
  }

  // Starts with the default settings file and waits for the start line.
  void StartWith(const RunOptions& options, bool withTerminal = false) {
    WriteSettings(options, program_.DefaultSettingsFile());
    program_.Start({}, withTerminal);
    ASSERT_TRUE(WaitUntil([&] { return program_.LogHasPrefix(kStarted); })) << program_.Stderr();
    WaitForFirstSnapshot();
  }

  // The program's mirror state lives below the program folder (XDG_STATE_HOME).
  fs::path BaselineFolder() const { return programFolder_.Path() / "state/FTP-Kestrava"; }
  fs::path BaselineFile() const {
    if (!fs::exists(BaselineFolder())) return {};
    for (const auto& entry : fs::directory_iterator(BaselineFolder())) {
      if (entry.path().filename().string().starts_with("stand-")) return entry.path();
    }
    return {};
  }
  // The start line comes before the engine has looked at the folder; once the first run has
  // written its baseline, what the test changes from then on is a change.
  void WaitForFirstSnapshot() {
    ASSERT_TRUE(WaitUntil([&] { return !BaselineFile().empty(); })) << program_.Stdout();
  }

  void WriteLocal(const std::string& relative, const std::string& bytes) {
    WriteFileBytes(fs::path(local_) / relative, bytes);
  }
  std::string Remote(const std::string& relative) const {
    const fs::path file = server_.Root() / relative;
    return fs::exists(file) ? ReadFileBytes(file) : "<fehlt>";
  }
  bool RemoteExists(const std::string& relative) const { return fs::exists(server_.Root() / relative); }
  std::string Address(const std::string& remotePath) const { return "ftp://" + server_.Address() + remotePath; }

  // Two more polls after the program reached `line`: later transfers would have shown by then.
  void WaitTwoPollsAfterLogLine(const std::string& line) {
    ASSERT_TRUE(WaitUntil([&] { return program_.LogHas(line); })) << line;
    std::this_thread::sleep_for(std::chrono::milliseconds(6500));
  }

  TestFtpServer server_;
  TempDir programFolder_{"kestrava-e2e-program"};
  // The program keeps its baseline here, not in the user's home.
  ScopedEnv stateHome_{"XDG_STATE_HOME", programFolder_.Full("state")};
  TempDir watched_{"kestrava-e2e-web"};
  std::string local_;
  HeadlessProgram program_;
};

}  // namespace kestrava::test
