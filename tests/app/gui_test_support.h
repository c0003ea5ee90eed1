#pragma once
// Seams and fixtures for the desktop program's tests: answered message boxes and file dialogs,
// a home folder of their own, and a program built on them.
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/gui/desktop_program.h"
#include "app/gui/file_dialogs.h"
#include "app/gui/message_boxes.h"
#include "ftp/ftp_client.h"
#include "support/fixed_clock.h"
#include "util/clock.h"

namespace kestrava::test {

// The log lines of switching monitoring on and off.
inline const QString kActivated = QStringLiteral("FTP-Kestrava aktiviert.");
inline const QString kDeactivated = QStringLiteral("FTP-Kestrava wieder DE-aktiviert.");

struct ShownBox {
  enum Kind { Information, Error, Question, Warning } kind;
  QString text;
  bool yesIsDefault = false;
};

// Records every box; questions take the next scripted answer (No when none is left).
class ScriptedMessageBoxes final : public MessageBoxes {
 public:
  void AnswerNext(bool yes) { answers_.append(yes); }
  void Information(const QString& text) override;
  void Error(const QString& text) override;
  bool Question(const QString& text, bool yesIsDefault) override;
  bool Warning(const QString& text) override;

  QList<ShownBox> shown;
  std::function<void(const ShownBox&)> onShow;  // runs while the "box" is open

 private:
  QList<bool> answers_;
};

// Every dialog takes the next scripted result ("" = cancel) and records what it was asked.
class ScriptedFileDialogs final : public FileDialogs {
 public:
  void AnswerNext(const QString& path) { answers_.append(path); }
  QString OpenFile(const FileDialogRequest& request) override;
  QString SaveFile(const FileDialogRequest& request) override;
  QString ExistingFolder(const QString& title, const QString& startFolder) override;

  struct Asked {
    bool save;
    FileDialogRequest request;
  };
  QList<Asked> asked;
  QStringList folderTitles;
  QStringList folderStarts;
  std::function<void()> onShow;  // runs while the dialog is open

 private:
  QString Next();
  QStringList answers_;
};

// Uploads and deletions succeed at once and are only recorded.
class RecordingFtpClient final : public FtpClient {
 public:
  int UploadOneFile(const FtpLogin& login, bool binaryMode, const std::string& localFile, const std::string& remoteDir,
                    const std::string& remoteFile, std::string& status) override;
  int DeleteOneFile(const FtpLogin& login, const std::string& remoteDir, const std::string& remoteFile,
                    std::string& status) override;
  void Cancel() override {}
  std::vector<std::string> Uploads() const;
  std::vector<std::string> Deletions() const;  // "remoteDir|remoteFile"

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> uploads_;
  std::vector<std::string> deletions_;
};

// Like RecordingFtpClient, but while held every operation waits inside the call until Release()
// (or Cancel()), so a test can act while a poll is running.
class HeldFtpClient final : public FtpClient {
 public:
  int UploadOneFile(const FtpLogin& login, bool binaryMode, const std::string& localFile, const std::string& remoteDir,
                    const std::string& remoteFile, std::string& status) override;
  int DeleteOneFile(const FtpLogin& login, const std::string& remoteDir, const std::string& remoteFile,
                    std::string& status) override;
  void Cancel() override;
  void Hold();
  void Release();
  bool Waiting() const;  // an operation is held inside the call right now
  std::vector<std::string> Uploads() const;

 private:
  int Run(const std::string& localFile, std::string& status);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool hold_ = false;
  bool waiting_ = false;
  bool cancelled_ = false;
  std::vector<std::string> uploads_;
};

// A temporary home: HOME and the XDG folders point into it for the test's lifetime. The program
// folder and the data folder live inside it as well.
class TestHome {
 public:
  TestHome();
  ~TestHome();
  QString Path() const { return dir_.path(); }
  std::string AppFolder() const;   // ends in "/"
  std::string DataFolder() const;  // ends in "/"
  std::string AutostartFolder() const;
  // Makes a folder below the home; returns it with a trailing "/".
  std::string MakeFolder(const QString& relative) const;

 private:
  QTemporaryDir dir_;
  QByteArray oldHome_, oldConfig_, oldData_, oldState_;
};

struct StoredSettings {
  std::string server = "ftp.example.test";
  std::string remoteDir = "/www";
  std::string user = "user";
  std::string password = "secret";
  std::string localFolder;  // empty: incomplete settings
  bool watch = false;
  bool passive = false;
  int interval = 0;  // "sofort"
  std::string textTypes = ".htm .html .txt";
  std::string binaryTypes = ".gif .jpg";
};
// Writes a settings file as the program would, with the fields scrambled.
void WriteSettingsFile(const std::string& path, const StoredSettings& stored);

// The texts of the log lines, without their time stamps and without the engine's note on its
// stored state.
QStringList LogTexts(const std::string& logFile);
int CountLines(const QStringList& lines, const QString& text);

struct ProgramSeams {
  FixedClock clock;
  ScriptedMessageBoxes boxes;
  ScriptedFileDialogs dialogs;
  RecordingFtpClient ftp;
};

// A program on the test's home and seams; ftp null uses the recording client.
std::unique_ptr<DesktopProgram> MakeProgram(const TestHome& home, ProgramSeams& seams, bool trayAvailable = true,
                                            FtpClient* ftp = nullptr);
// The same with a tray that may come and go while the program runs.
std::unique_ptr<DesktopProgram> MakeProgramWithTray(const TestHome& home, ProgramSeams& seams,
                                                    std::function<bool()> trayAvailable);

}  // namespace kestrava::test
