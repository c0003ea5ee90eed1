/*
 * Test doubles and fixtures for the desktop program tests. Scripted message boxes and file dialogs
 * record each request and return answers queued ahead of time. Two FTP clients record each call,
 * and one of them can hold every call until it is released or cancelled. TestHome points HOME and
 * the XDG folders at a temporary folder for its lifetime, and the helpers write settings files and
 * read logs back without their time stamps. MakeProgram and MakeProgramWithTray wire all of these
 * into a DesktopProgram, so the home and the seams must be created first and must outlive the
 * program.
 */
#include "gui_test_support.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <ctime>

#include "settings/ini_file.h"
#include "util/local_time.h"
#include "util/scrambler.h"

namespace kestrava::test {

// The box is stored before onShow runs, so the hook sees the entry it was called for; only
// Question records a real yesIsDefault.
void ScriptedMessageBoxes::Information(const QString& text) {
  shown.append({ShownBox::Information, text, false});
  if (onShow) onShow(shown.last());
}

void ScriptedMessageBoxes::Error(const QString& text) {
  shown.append({ShownBox::Error, text, false});
  if (onShow) onShow(shown.last());
}

bool ScriptedMessageBoxes::Question(const QString& text, bool yesIsDefault) {
  shown.append({ShownBox::Question, text, yesIsDefault});
  if (onShow) onShow(shown.last());
  // Answers are taken first in, first out. An empty queue answers false.
  return answers_.isEmpty() ? false : answers_.takeFirst();
}

bool ScriptedMessageBoxes::Warning(const QString& text) {
  shown.append({ShownBox::Warning, text, false});
  if (onShow) onShow(shown.last());
  return answers_.isEmpty() ? false : answers_.takeFirst();
}

// onShow runs before the answer is taken. An empty queue returns an empty QString.
QString ScriptedFileDialogs::Next() {
  if (onShow) onShow();
  return answers_.isEmpty() ? QString() : answers_.takeFirst();
}

// Each request is stored in asked with false for open and true for save, in the order the dialogs
// were asked for.
QString ScriptedFileDialogs::OpenFile(const FileDialogRequest& request) {
  asked.append({false, request});
  return Next();
}

QString ScriptedFileDialogs::SaveFile(const FileDialogRequest& request) {
  asked.append({true, request});
  return Next();
}

// Folder requests fill two parallel lists, where index i of each list belongs to the same request.
QString ScriptedFileDialogs::ExistingFolder(const QString& title, const QString& startFolder) {
  folderTitles.append(title);
  folderStarts.append(startFolder);
  return Next();
}

// Calls and reads can come from different threads, so a mutex guards the lists. Every call
// succeeds with status "OK" and returns 0.
int RecordingFtpClient::UploadOneFile(const FtpLogin&, bool, const std::string& localFile, const std::string&,
                                      const std::string&, std::string& status) {
  std::lock_guard lock(mutex_);
  uploads_.push_back(localFile);
  status = "OK";
  return 0;
}

int RecordingFtpClient::DeleteOneFile(const FtpLogin&, const std::string& remoteDir, const std::string& remoteFile,
                                      std::string& status) {
  std::lock_guard lock(mutex_);
  // A deletion is stored as folder and file name joined by "|".
  deletions_.push_back(remoteDir + "|" + remoteFile);
  status = "OK";
  return 0;
}

// Returns a copy made under the lock, so the caller can use it while calls keep arriving.
std::vector<std::string> RecordingFtpClient::Deletions() const {
  std::lock_guard lock(mutex_);
  return deletions_;
}

std::vector<std::string> RecordingFtpClient::Uploads() const {
  std::lock_guard lock(mutex_);
  return uploads_;
}

int HeldFtpClient::UploadOneFile(const FtpLogin&, bool, const std::string& localFile, const std::string&,
                                 const std::string&, std::string& status) {
  return Run(localFile, status);
}

int HeldFtpClient::DeleteOneFile(const FtpLogin&, const std::string&, const std::string&, std::string& status) {
  return Run("", status);
}

// Uploads are recorded before the wait, so a held call can already be seen; deletions pass an
// empty name and are not recorded. Waiting is true only while the call is blocked. Cancel wins
// over Release, and cancelled_ is never cleared here, so after Cancel every later call returns -1
// at once.
int HeldFtpClient::Run(const std::string& localFile, std::string& status) {
  std::unique_lock lock(mutex_);
  if (!localFile.empty()) uploads_.push_back(localFile);
  waiting_ = true;
  wake_.wait(lock, [this] { return !hold_ || cancelled_; });
  waiting_ = false;
  if (cancelled_) {
    status = "abgebrochen";
    return -1;
  }
  status = "OK";
  return 0;
}

void HeldFtpClient::Cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  wake_.notify_all();
}

// Holds only calls that reach the wait after this point.
void HeldFtpClient::Hold() {
  std::lock_guard lock(mutex_);
  hold_ = true;
}

// notify_all wakes every held call, and each one then returns success unless Cancel has already
// been called.
void HeldFtpClient::Release() {
  std::lock_guard lock(mutex_);
  hold_ = false;
  wake_.notify_all();
}

bool HeldFtpClient::Waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

std::vector<std::string> HeldFtpClient::Uploads() const {
  std::lock_guard lock(mutex_);
  return uploads_;
}

// The constructor saves the four variables and then points them into the temporary folder, so that
// settings, data, state and autostart files all land there. It creates the program and data
// folders up front, because AppFolder and DataFolder return paths below them.
TestHome::TestHome()
    : oldHome_(qgetenv("HOME")),
      oldConfig_(qgetenv("XDG_CONFIG_HOME")),
      oldData_(qgetenv("XDG_DATA_HOME")),
      oldState_(qgetenv("XDG_STATE_HOME")) {
  QVERIFY2(dir_.isValid(), "no temporary folder");
  qputenv("HOME", dir_.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (dir_.path() + "/.config").toUtf8());
  qputenv("XDG_DATA_HOME", (dir_.path() + "/.local/share").toUtf8());
  qputenv("XDG_STATE_HOME", (dir_.path() + "/.local/state").toUtf8());
  QDir(dir_.path()).mkpath("program");
  QDir(dir_.path()).mkpath("data");
}

// Puts back the values that were saved on construction, so a later test starts from the same
// environment.
TestHome::~TestHome() {
  qputenv("HOME", oldHome_);
  qputenv("XDG_CONFIG_HOME", oldConfig_);
  qputenv("XDG_DATA_HOME", oldData_);
  qputenv("XDG_STATE_HOME", oldState_);
}

// Each path ends in a slash, so callers can append file names directly.
std::string TestHome::AppFolder() const { return (dir_.path() + "/program/").toStdString(); }
std::string TestHome::DataFolder() const { return (dir_.path() + "/data/").toStdString(); }
std::string TestHome::AutostartFolder() const { return (dir_.path() + "/.config/autostart/").toStdString(); }

// mkpath also succeeds when the folder already exists, so repeated calls return the same path.
std::string TestHome::MakeFolder(const QString& relative) const {
  QDir(dir_.path()).mkpath(relative);
  return (dir_.path() + "/" + relative + "/").toStdString();
}

// The fields are joined with a tab after each one, including the last, and the seventh slot stays
// empty. The joined list is scrambled into Common/FTP. Loading the existing file first keeps any
// other keys it holds.
void WriteSettingsFile(const std::string& path, const StoredSettings& stored) {
  const std::string fields[] = {stored.server,      stored.remoteDir, stored.user, stored.password,
                                stored.localFolder, stored.textTypes, "",          stored.binaryTypes};
  std::string list;
  for (const auto& field : fields) list += field + '\t';
  IniFile ini = IniFile::Load(path);
  ini.Write("Common", "FTP", ScrambleText(list, true));
  ini.Write("Common", "Watch", stored.watch ? "1" : "0");
  ini.Write("Common", "Passiv", stored.passive ? "1" : "0");
  ini.Write("Common", "Intervall", std::to_string(stored.interval));
  QVERIFY(ini.Save(path));
}

// A log that cannot be opened yields an empty list. The stamp is the FixedClock's time in the
// locale format followed by a blank; it is stripped from each line that starts with it. Lines are
// split on \r\n and empty lines are dropped.
QStringList LogTexts(const std::string& logFile) {
  QFile file(QString::fromStdString(logFile));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QString stamp =
      QString::fromStdString(FormatDateTime(FixedClock().Now(), DateTimeFormat::FromLocale())) + QLatin1Char(' ');
  QStringList texts;
  for (QString line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
    line = line.startsWith(stamp) ? line.mid(stamp.size()) : line;
    // The engine's note on its stored state is written from its own thread, so its place among
    // the window's lines varies; the engine tests check it.
    if (line.startsWith(QStringLiteral("Kein gespeicherter Stand für ")) ||
        line.startsWith(QStringLiteral("Gespeicherter Stand "))) {
      continue;
    }
    texts.append(line);
  }
  return texts;
}

// Counts only lines that match the text exactly.
int CountLines(const QStringList& lines, const QString& text) { return static_cast<int>(lines.count(text)); }

namespace {

// The app folder is also the first data folder. Options hold pointers into seams, so seams must
// outlive the program; an ftp argument replaces the recording client.
std::unique_ptr<DesktopProgram> BuildProgram(const TestHome& home, ProgramSeams& seams,
                                             std::function<bool()> trayAvailable, FtpClient* ftp) {
  DesktopOptions options;
  options.appFolder = home.AppFolder();
  options.dataFolders = {home.AppFolder(), home.DataFolder()};
  options.programPath = "/opt/ftp-kestrava/ftp-kestrava";
  options.trayAvailable = std::move(trayAvailable);
  options.boxes = &seams.boxes;
  options.dialogs = &seams.dialogs;
  options.clock = &seams.clock;
  options.ftp = ftp ? ftp : &seams.ftp;
  return std::make_unique<DesktopProgram>(std::move(options));
}

}  // namespace

// The flag is captured by value, so the tray's availability stays fixed for the program's whole
// life.
std::unique_ptr<DesktopProgram> MakeProgram(const TestHome& home, ProgramSeams& seams, bool trayAvailable,
                                            FtpClient* ftp) {
  return BuildProgram(
      home, seams, [trayAvailable] { return trayAvailable; }, ftp);
}

// The callable is passed through unchanged, so availability can change while the program runs.
std::unique_ptr<DesktopProgram> MakeProgramWithTray(const TestHome& home, ProgramSeams& seams,
                                                    std::function<bool()> trayAvailable) {
  return BuildProgram(home, seams, std::move(trayAvailable), nullptr);
}

}  // namespace kestrava::test
