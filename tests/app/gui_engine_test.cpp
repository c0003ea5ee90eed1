// The window and the engine thread together: the window stays responsive while an upload hangs,
// the folder picker waits for a running poll, and an FTP error brings the window up with its box
// while the engine waits for it.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include "app/gui/main_window.h"
#include "app/gui/state_display.h"
#include "app/gui/tray_icon.h"
#include "engine/monitor.h"
#include "ftp/curl_ftp_client.h"
#include "gui_test_support.h"

using namespace kestrava;
using namespace kestrava::test;

namespace {

// Accepts connections and never says a word: an FTP server that never answers.
class SilentServer : public QTcpServer {
 public:
  SilentServer() {
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = nextPendingConnection()) held_.append(socket);
    });
  }

 private:
  QList<QTcpSocket*> held_;
};

void WriteFile(const std::string& path, const QByteArray& content) {
  QFile file(QString::fromStdString(path));
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(content);
}

}  // namespace

class GuiEngineTest : public QObject {
  Q_OBJECT

 private slots:
  void windowStaysResponsiveWhileAnUploadHangs();
  void folderPickerWaitsForARunningPoll();
  void ftpErrorBringsUpTheWindowAndStopsMonitoring();
  void endOfSessionDuringTheErrorBoxKeepsMonitoringOn();
  void massDeletionAsksWithNoAsTheDefault();
};

void GuiEngineTest::windowStaysResponsiveWhileAnUploadHangs() {
  SilentServer server;
  QVERIFY(server.listen(QHostAddress::LocalHost, 0));
  TestHome home;
  ProgramSeams seams;
  StoredSettings stored;
  stored.server = "127.0.0.1:" + std::to_string(server.serverPort());
  stored.localFolder = home.MakeFolder("web");
  stored.watch = true;
  stored.textTypes = ".txt";
  WriteSettingsFile(home.AppFolder() + "FTP-Kestrava.FtpKV", stored);
  CurlFtpClient ftp;
  auto program = MakeProgram(home, seams, true, &ftp);
  program->Startup("");
  program->Engine().WaitIdle();  // the first snapshot is taken
  WriteFile(stored.localFolder + "neu.txt", "Hallo\n");

  // The next poll finds the file and starts its upload, which then waits for the server.
  QTRY_VERIFY_WITH_TIMEOUT(program->Engine().PollRunning(), 30000);
  QTRY_COMPARE(program->Display().CurrentCode(), 1);
  QVERIFY(program->Window().StatusText()->text().startsWith("Starte Upload von "));

  // Meanwhile the window's thread goes on handling timers and the user's commands.
  int fired = 0;
  QTimer timer;
  connect(&timer, &QTimer::timeout, [&] { ++fired; });
  timer.start(10);
  QTRY_VERIFY(fired >= 5);
  MainWindow& window = program->Window();
  window.ToolbarEntry(12)->trigger();
  QVERIFY(!window.isVisible());
  emit program->Tray().showWindowRequested();
  QVERIFY(window.isVisible());
  window.TextField(Field::UserName)->setText("waehrend-des-uploads");
  QCOMPARE(program->LiveSettings().Text(Field::UserName), std::string("waehrend-des-uploads"));
  QVERIFY2(program->Engine().PollRunning(), "the upload ended before the window was used");

  // Ending the program cuts the hanging upload short.
  program->Shutdown();
  QVERIFY(program->Ended());
  const QStringList log = LogTexts(program->LogFile());
  QCOMPARE(log.last(), QStringLiteral("FTP-Kestrava beendet."));
  QVERIFY(log.filter("Starte Upload von ").size() == 1);
}

void GuiEngineTest::folderPickerWaitsForARunningPoll() {
  TestHome home;
  ProgramSeams seams;
  StoredSettings stored;
  stored.localFolder = home.MakeFolder("web");
  stored.watch = true;
  stored.textTypes = ".txt";
  WriteSettingsFile(home.AppFolder() + "FTP-Kestrava.FtpKV", stored);
  HeldFtpClient ftp;
  ftp.Hold();
  auto program = MakeProgram(home, seams, true, &ftp);
  program->Startup("");
  program->Engine().WaitIdle();
  WriteFile(stored.localFolder + "neu.txt", "Hallo\n");
  QTRY_VERIFY_WITH_TIMEOUT(ftp.Waiting(), 30000);  // the next poll's upload hangs
  QVERIFY(program->Engine().PollRunning());

  const std::string chosen = home.MakeFolder("anderer Ordner");
  seams.dialogs.AnswerNext(QString::fromStdString(chosen).chopped(1));
  bool released = false;
  bool releasedBeforeDialog = false;
  bool pollRunningAtDialog = true;
  seams.dialogs.onShow = [&] {
    releasedBeforeDialog = released;
    pollRunningAtDialog = program->Engine().PollRunning();
  };
  // The picker keeps the window's events going while it waits: a timer sees that no dialog has
  // been asked for yet, then lets the upload finish.
  int ticks = 0;
  bool dialogWhileHeld = false;
  QTimer releaser;
  connect(&releaser, &QTimer::timeout, [&] {
    dialogWhileHeld = dialogWhileHeld || !seams.dialogs.folderTitles.isEmpty();
    if (++ticks == 20) {
      released = true;
      ftp.Release();
      releaser.stop();
    }
  });
  releaser.start(10);
  // A second press while the picker waits opens no second dialog.
  QTimer::singleShot(30, program.get(), [&] { QTest::mouseClick(program->Window().BrowseButton(), Qt::LeftButton); });

  QTest::mouseClick(program->Window().BrowseButton(), Qt::LeftButton);
  ftp.Release();  // should the picker not have waited

  QVERIFY(!dialogWhileHeld);
  QCOMPARE(seams.dialogs.folderTitles.size(), 1);
  QVERIFY(releasedBeforeDialog);
  QVERIFY(!pollRunningAtDialog);
  QCOMPARE(program->LiveSettings().Text(Field::LocalFolder), chosen);
  QVERIFY(program->Window().CheckBox(Check::KestravaActive)->isChecked());
  QCOMPARE(ftp.Uploads(), std::vector<std::string>{stored.localFolder + "neu.txt"});
  // The upload ends, then monitoring goes off around the dialog and on again.
  const QStringList log = LogTexts(program->LogFile());
  QVERIFY(log.size() >= 4);
  QVERIFY2(log[log.size() - 4].startsWith(QStringLiteral("Starte Upload von ")), qPrintable(log.join('\n')));
  QCOMPARE(log.mid(log.size() - 3), (QStringList{QStringLiteral("[OK]"), kDeactivated, kActivated}));
}

void GuiEngineTest::ftpErrorBringsUpTheWindowAndStopsMonitoring() {
  quint16 closedPort = 0;
  {
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    closedPort = probe.serverPort();
  }
  TestHome home;
  ProgramSeams seams;
  StoredSettings stored;
  stored.server = "127.0.0.1:" + std::to_string(closedPort);
  stored.localFolder = home.MakeFolder("web");
  stored.watch = true;
  stored.textTypes = ".txt";
  const std::string profile = home.AppFolder() + "auftrag.FtpKV";
  WriteSettingsFile(profile, stored);
  CurlFtpClient ftp;
  auto program = MakeProgram(home, seams, true, &ftp);
  program->Startup(profile);
  QVERIFY(!program->Window().isVisible());  // complete settings from the command line: into the tray
  program->Engine().WaitIdle();

  bool visibleWithBox = false;
  bool engineWaiting = false;
  seams.boxes.onShow = [&](const ShownBox&) {
    visibleWithBox = program->Window().isVisible();
    engineWaiting = program->Engine().PollRunning();
  };
  WriteFile(stored.localFolder + "neu.txt", "Hallo\n");

  QTRY_COMPARE_WITH_TIMEOUT(seams.boxes.shown.size(), 1, 30000);
  QCOMPARE(seams.boxes.shown[0].kind, ShownBox::Error);
  QVERIFY(seams.boxes.shown[0].text.startsWith(
      QStringLiteral("Bei der letzten FTP-Aktion kam es zu folgendem Problem:\r\n\r\n")));
  QVERIFY(seams.boxes.shown[0].text.size() > 60);
  QVERIFY(visibleWithBox);
  QVERIFY(engineWaiting);

  // After the box the poll switches monitoring off from the engine thread.
  QTRY_VERIFY(!program->Window().CheckBox(Check::KestravaActive)->isChecked());
  QTRY_COMPARE(program->Display().CurrentCode(), 3);
  QTRY_VERIFY(program->Window().StatusText()->text().startsWith("ABBRUCH WEGEN FTP-FEHLER - KESTRAVA DEAKTIVIERT ["));
  QTRY_VERIFY(!program->Engine().PollRunning());
  const QStringList log = LogTexts(program->LogFile());
  QVERIFY(log.filter("[FEHLER: ").size() == 1);
  QCOMPARE(log.last(), kDeactivated);
}

void GuiEngineTest::endOfSessionDuringTheErrorBoxKeepsMonitoringOn() {
  quint16 closedPort = 0;
  {
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    closedPort = probe.serverPort();
  }
  TestHome home;
  ProgramSeams seams;
  StoredSettings stored;
  stored.server = "127.0.0.1:" + std::to_string(closedPort);
  stored.localFolder = home.MakeFolder("web");
  stored.watch = true;
  stored.textTypes = ".txt";
  const std::string profile = home.AppFolder() + "auftrag.FtpKV";
  WriteSettingsFile(profile, stored);
  CurlFtpClient ftp;
  auto program = MakeProgram(home, seams, true, &ftp);
  program->Startup(profile);
  program->Engine().WaitIdle();
  // The session ends (log-out, SIGTERM) while the error box is open: that closes the box, but it
  // is not the user's answer.
  seams.boxes.onShow = [&](const ShownBox& box) {
    if (box.kind != ShownBox::Error) return;
    // The window's thread is busy a moment before the shutdown sequence runs, so the engine has
    // long finished its poll by then: only what it was told before the box closed counts.
    QMetaObject::invokeMethod(
        qApp, [] { QThread::msleep(300); }, Qt::QueuedConnection);
    program->RequestEnd();
  };
  WriteFile(stored.localFolder + "neu.txt", "Hallo\n");
  QTRY_VERIFY_WITH_TIMEOUT(program->Ended(), 30000);
  QCOMPARE(seams.boxes.shown.size(), 1);
  QFile saved(QString::fromStdString(profile));
  QVERIFY(saved.open(QIODevice::ReadOnly));
  QVERIFY(saved.readAll().contains("Watch=1"));
  QCOMPARE(CountLines(LogTexts(program->LogFile()), kDeactivated), 0);
}

void GuiEngineTest::massDeletionAsksWithNoAsTheDefault() {
  TestHome home;
  ProgramSeams seams;
  StoredSettings stored;
  stored.localFolder = home.MakeFolder("web");
  stored.watch = true;
  for (int i = 0; i < 12; ++i) WriteFile(stored.localFolder + "f" + std::to_string(i) + ".htm", "x");
  const std::string profile = home.AppFolder() + "auftrag.FtpKV";
  WriteSettingsFile(profile, stored);
  auto program = MakeProgram(home, seams);
  program->Startup(profile);
  program->Engine().WaitIdle();
  for (int i = 0; i < 10; ++i)
    QFile::remove(QString::fromStdString(stored.localFolder + "f" + std::to_string(i) + ".htm"));

  // No scripted answer: the box's default, "Nein".
  QTRY_COMPARE_WITH_TIMEOUT(seams.boxes.shown.size(), 1, 10000);
  const ShownBox box = seams.boxes.shown[0];
  QCOMPARE(box.kind, ShownBox::Question);
  QVERIFY(!box.yesIsDefault);
  QCOMPARE(box.text, QString::fromStdString("Bei dieser Abfrage würden 10 von 12 Dateien auf dem Server gelöscht, "
                                            "weil sie im lokalen Verzeichnis " +
                                            stored.localFolder +
                                            " fehlen.\r\n\r\nSollen diese Dateien wirklich auf dem Server gelöscht "
                                            "werden?"));
  QVERIFY(program->Window().isVisible());  // brought up to ask
  QTRY_VERIFY(LogTexts(program->LogFile()).filter("Massenlöschung zurückgehalten: 10 von 12").size() == 1);
  QVERIFY(seams.ftp.Deletions().empty());
  QVERIFY(program->Window().CheckBox(Check::KestravaActive)->isChecked());
}

QTEST_MAIN(GuiEngineTest)
#include "gui_engine_test.moc"
