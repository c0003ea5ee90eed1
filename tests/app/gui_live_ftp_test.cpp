// The desktop program as a user sees it, with the real FTP client against a real FTP server on
// 127.0.0.1: tick the switch, save files, and find them on the server; delete one after the
// confirmation; an FTP error that switches monitoring off; and the question about an SFTP server
// that is not verified (sshd), which keeps its fingerprint in the profile.
#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <filesystem>
#include <memory>

#include "app/gui/desktop_program.h"
#include "app/gui/main_window.h"
#include "app/gui/tray_icon.h"
#include "engine/monitor.h"
#include "ftp/curl_ftp_client.h"
#include "gui_test_support.h"
#include "support/ftp_server.h"
#include "support/sftp_server.h"
#include "support/temp_dir.h"

using namespace kestrava;
using namespace kestrava::test;

namespace {

constexpr int kTransferWaitMs = 30000;  // a poll every 3 seconds, each transfer a login of its own

std::string ServerBytes(const std::filesystem::path& file) {
  try {
    return ReadFileBytes(file);
  } catch (const std::exception&) {
    return "(fehlt)";
  }
}

// The program on a temporary home with the real FTP client, its settings pointing at the server.
struct LiveProgram {
  // serverField: the server as the form names it; empty for the server's plain address.
  LiveProgram(const LiveFtpServer& server, const std::string& remoteDir, const std::string& serverField = "",
              const std::string& advancedSection = "") {
    stored.server = serverField.empty() ? server.Address() : serverField;
    stored.remoteDir = remoteDir;
    stored.user = server.User();
    stored.password = server.Password();
    stored.localFolder = home.MakeFolder("Meine Webs");
    stored.passive = true;
    stored.textTypes = ".htm .html";
    stored.binaryTypes = ".gif .jpg";
    WriteSettingsFile(home.AppFolder() + "FTP-Kestrava.FtpKV", stored);
    if (!advancedSection.empty()) {
      const std::string file = home.AppFolder() + "FTP-Kestrava.FtpKV";
      WriteFileBytes(file, ReadFileBytes(file) + "[Erweitert]\r\n" + advancedSection + "\r\n");
    }
    program = MakeProgram(home, seams, true, &ftp);
    program->Startup("");
  }

  // Ticks the box as a user would and waits until the first snapshot is taken, so files saved
  // afterwards are new to the engine.
  void Click(Check check) { QTest::mouseClick(program->Window().CheckBox(check), Qt::LeftButton); }
  void SwitchOn() {
    Click(Check::KestravaActive);
    program->Engine().WaitIdle();
  }
  QString Address(const QString& name) const {
    return QStringLiteral("ftp://%1%2/%3")
        .arg(QString::fromStdString(stored.server), QString::fromStdString(stored.remoteDir), name);
  }
  QString StatusBar() const { return program->Window().StatusText()->text(); }
  QStringList Log() const { return LogTexts(program->LogFile()); }

  TestHome home;
  ProgramSeams seams;
  StoredSettings stored;
  CurlFtpClient ftp;
  std::unique_ptr<DesktopProgram> program;
};

}  // namespace

class GuiLiveFtpTest : public QObject {
  Q_OBJECT

 private slots:
  void savedFilesReachTheServerAndADeletionFollowsTheConfirmation();
  void missingRemoteDirectoryStopsMonitoringWithTheErrorBox();
  void unverifiedSftpServerIsTrustedOnYesAndItsFingerprintKept();
  void changedFingerprintWarnsAndNoTakesTheErrorPath();
};

void GuiLiveFtpTest::savedFilesReachTheServerAndADeletionFollowsTheConfirmation() {
  TestFtpServer server;
  const std::filesystem::path remote = server.MakeFolder("www");
  LiveProgram live(server, "/www");
  QVERIFY(live.program->Window().isVisible());
  live.Click(Check::ConfirmDelete);
  QVERIFY(live.program->LiveSettings().Checked(Check::ConfirmDelete));
  live.SwitchOn();
  QVERIFY(live.program->LiveSettings().Checked(Check::KestravaActive));
  QCOMPARE(live.Log().last(), kActivated);

  // CR LF locally: an ASCII transfer stores Unix line ends, a binary one every byte as it is.
  const std::string local = live.stored.localFolder;
  const std::string page = "<html>\r\nHallo\r\n</html>\r\n";
  const std::string picture("\xFF\xD8\xFF\xE0\r\n\0\x1A\r\nJFIF", 13);
  WriteFileBytes(local + "a.htm", page);
  WriteFileBytes(local + "b.jpg", picture);

  QTRY_COMPARE_WITH_TIMEOUT(live.Log().count(QStringLiteral("[OK]")), 2, kTransferWaitMs);
  QCOMPARE(QByteArray::fromStdString(ServerBytes(remote / "a.htm")), QByteArray("<html>\nHallo\n</html>\n"));
  QCOMPARE(QByteArray::fromStdString(ServerBytes(remote / "b.jpg")), QByteArray::fromStdString(picture));
  QStringList log = live.Log();
  const QString pageLine = QStringLiteral("Starte Upload von %1a.htm nach %2 (Mode: Ascii/Passiv)")
                               .arg(QString::fromStdString(local), live.Address("a.htm"));
  const QString pictureLine = QStringLiteral("Starte Upload von %1b.jpg nach %2 (Mode: Binär/Passiv)")
                                  .arg(QString::fromStdString(local), live.Address("b.jpg"));
  QVERIFY2(log.contains(pageLine) && log.contains(pictureLine), qPrintable(log.join('\n')));
  QCOMPARE(log.value(log.indexOf(pageLine) + 1), QStringLiteral("[OK]"));
  QCOMPARE(log.value(log.indexOf(pictureLine) + 1), QStringLiteral("[OK]"));
  // The status bar shows the outcome of the later of the two; the tray is back from server access.
  const QString lastName = log.indexOf(pageLine) > log.indexOf(pictureLine) ? "a.htm" : "b.jpg";
  QTRY_VERIFY(live.StatusBar().startsWith(QStringLiteral("Upload von %1 OK [").arg(live.Address(lastName))));
  QVERIFY(live.StatusBar().endsWith(']'));
  QTRY_VERIFY(live.program->Tray().Tip().endsWith(QStringLiteral(" - aktiv")));

  // Deleting the page locally asks first (No is the default), then deletes it on the server only.
  live.seams.boxes.AnswerNext(true);
  std::filesystem::remove(local + "a.htm");
  QTRY_VERIFY_WITH_TIMEOUT(!std::filesystem::exists(remote / "a.htm"), kTransferWaitMs);
  QCOMPARE(live.seams.boxes.shown.size(), 1);
  const ShownBox question = live.seams.boxes.shown[0];
  QCOMPARE(question.kind, ShownBox::Question);
  QCOMPARE(question.text, QStringLiteral("Soll die Datei %1\r\nwirklich gelöscht werden?").arg(live.Address("a.htm")));
  QVERIFY(!question.yesIsDefault);
  QCOMPARE(QByteArray::fromStdString(ServerBytes(remote / "b.jpg")), QByteArray::fromStdString(picture));
  QTRY_VERIFY(live.StatusBar().startsWith(QStringLiteral("Löschen von %1 OK [").arg(live.Address("a.htm"))));
  log = live.Log();
  const QString deleteLine = QStringLiteral("Lösche Datei %1 (Mode: Ascii/Passiv)").arg(live.Address("a.htm"));
  QVERIFY2(log.contains(deleteLine), qPrintable(log.join('\n')));
  QTRY_COMPARE(live.Log().value(log.indexOf(deleteLine) + 1), QStringLiteral("[OK]"));
  QTRY_VERIFY(live.program->Tray().Tip().endsWith(QStringLiteral(" - aktiv")));
  QVERIFY(live.program->LiveSettings().Checked(Check::KestravaActive));
}

void GuiLiveFtpTest::missingRemoteDirectoryStopsMonitoringWithTheErrorBox() {
  TestFtpServer server;
  LiveProgram live(server, "/fehlt");
  QVERIFY(!live.program->LiveSettings().Checked(Check::IgnoreErrors));
  live.program->LiveSettings().SetAdvanced("OrdnerAnlegen", "0");  // else the folder is simply created
  live.SwitchOn();
  WriteFileBytes(live.stored.localFolder + "a.htm", "Hallo\n");

  QTRY_COMPARE_WITH_TIMEOUT(live.seams.boxes.shown.size(), 1, kTransferWaitMs);
  const ShownBox box = live.seams.boxes.shown[0];
  QCOMPARE(box.kind, ShownBox::Error);
  const QString intro = QStringLiteral("Bei der letzten FTP-Aktion kam es zu folgendem Problem:\r\n\r\n");
  QVERIFY2(box.text.startsWith(intro + "FtpSetCurrentDirectory"), qPrintable(box.text));
  QVERIFY2(box.text.contains(QStringLiteral("\r\n550")), qPrintable(box.text));  // the server's refusal

  QCheckBox* active = live.program->Window().CheckBox(Check::KestravaActive);
  QTRY_VERIFY(!active->isChecked());
  QTRY_VERIFY(live.program->Tray().Tip().endsWith(QStringLiteral(" - gestoppt")));
  QTRY_VERIFY(live.StatusBar().startsWith(QStringLiteral("ABBRUCH WEGEN FTP-FEHLER - KESTRAVA DEAKTIVIERT [")));
  QTRY_COMPARE(live.Log().last(), kDeactivated);
  const QStringList errors = live.Log().filter(QStringLiteral("[FEHLER: "));
  QCOMPARE(errors.size(), 1);
  QVERIFY2(errors[0].startsWith(QStringLiteral("[FEHLER: FtpSetCurrentDirectory")), qPrintable(errors[0]));
  QVERIFY(!errors[0].contains('\r') && !errors[0].contains('\n'));
  QVERIFY(!std::filesystem::exists(server.Root() / "fehlt"));
  QVERIFY(!std::filesystem::exists(server.Root() / "a.htm"));
}

// First contact with an SFTP server that is in no known_hosts: the question names host, port and
// fingerprint, "Ja" is its default; after "Ja" the fingerprint is in the profile and the file on
// the server, and the next change goes through without a question.
void GuiLiveFtpTest::unverifiedSftpServerIsTrustedOnYesAndItsFingerprintKept() {
  if (const auto reason = TestSftpServer::UnavailableReason()) QSKIP(reason->c_str());
  TestSftpServer server;
  LiveProgram live(server, "", server.ServerField());
  live.SwitchOn();
  live.seams.boxes.AnswerNext(true);
  WriteFileBytes(live.stored.localFolder + "a.htm", "Hallo\r\nWelt\r\n");

  QTRY_COMPARE_WITH_TIMEOUT(live.Log().count(QStringLiteral("[OK]")), 1, kTransferWaitMs);
  QCOMPARE(live.seams.boxes.shown.size(), 1);
  const ShownBox question = live.seams.boxes.shown[0];
  QCOMPARE(question.kind, ShownBox::Question);
  QVERIFY(question.yesIsDefault);
  const QString fingerprint = QString::fromStdString(server.HostKeyFingerprint());
  QVERIFY2(question.text.contains(fingerprint), qPrintable(question.text));
  QVERIFY2(question.text.contains(QStringLiteral("127.0.0.1:%1").arg(server.Port())), qPrintable(question.text));
  QCOMPARE(QString::fromStdString(live.program->LiveSettings().Advanced("Fingerabdruck")), fingerprint);
  QCOMPARE(QByteArray::fromStdString(ServerBytes(server.Root() / "a.htm")), QByteArray("Hallo\nWelt\n"));
  const QStringList log = live.Log();
  QVERIFY2(log.contains(QStringLiteral("Starte Upload von %1a.htm nach sftp://127.0.0.1:%2//a.htm (Mode: Ascii/Passiv)")
                            .arg(QString::fromStdString(live.stored.localFolder))
                            .arg(server.Port())),
           qPrintable(log.join('\n')));
  QVERIFY(log.contains(QStringLiteral("Fingerabdruck von 127.0.0.1:%1 als vertrauenswürdig gespeichert: %2")
                           .arg(server.Port())
                           .arg(fingerprint)));

  WriteFileBytes(live.stored.localFolder + "b.htm", "b");
  QTRY_COMPARE_WITH_TIMEOUT(live.Log().count(QStringLiteral("[OK]")), 2, kTransferWaitMs);
  QCOMPARE(live.seams.boxes.shown.size(), 1);

  // Kept in the settings file when the program ends.
  live.program->Shutdown();
  const std::string file = ReadFileBytes(live.home.AppFolder() + "FTP-Kestrava.FtpKV");
  QVERIFY2(file.find("Fingerabdruck=" + server.HostKeyFingerprint()) != std::string::npos, file.c_str());
}

// A server that presents another key than the profile holds: a warning with "Nein" as default;
// "Nein" takes the error path and keeps the stored fingerprint.
void GuiLiveFtpTest::changedFingerprintWarnsAndNoTakesTheErrorPath() {
  if (const auto reason = TestSftpServer::UnavailableReason()) QSKIP(reason->c_str());
  TestSftpServer server;
  const std::string stored = "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  LiveProgram live(server, "", server.ServerField(), "Fingerabdruck=" + stored);
  QCOMPARE(live.program->LiveSettings().Advanced("Fingerabdruck"), stored);
  live.SwitchOn();
  live.seams.boxes.AnswerNext(false);
  WriteFileBytes(live.stored.localFolder + "a.htm", "x");

  QTRY_COMPARE_WITH_TIMEOUT(live.seams.boxes.shown.size(), 2, kTransferWaitMs);
  const ShownBox warning = live.seams.boxes.shown[0];
  QCOMPARE(warning.kind, ShownBox::Warning);
  QVERIFY2(warning.text.contains(QString::fromStdString(stored)), qPrintable(warning.text));
  QVERIFY2(warning.text.contains(QString::fromStdString(server.HostKeyFingerprint())), qPrintable(warning.text));
  QCOMPARE(live.seams.boxes.shown[1].kind, ShownBox::Error);
  QTRY_VERIFY(!live.program->Window().CheckBox(Check::KestravaActive)->isChecked());
  QCOMPARE(live.program->LiveSettings().Advanced("Fingerabdruck"), stored);
  QVERIFY(!std::filesystem::exists(server.Root() / "a.htm"));
  QVERIFY(server.Commands().empty());  // no login was tried
}

QTEST_MAIN(GuiLiveFtpTest)
#include "gui_live_ftp_test.moc"
