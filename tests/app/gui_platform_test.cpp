// The program's use of the platform: Qt's German button texts, the sound cues and the save dialog.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "app/gui/file_dialogs.h"
#include "app/gui/german_translations.h"
#include "app/gui/gui_thread.h"
#include "app/gui/qt_cue_player.h"
#include "gui_test_support.h"

using namespace kestrava;
using namespace kestrava::test;

class GuiPlatformTest : public QObject {
  Q_OBJECT

 private slots:
  void standardButtonsSpeakGerman();
  void cueFileFoundWithoutRegardToCase_data();
  void cueFileFoundWithoutRegardToCase();
  void cuePlaysFromTheEngineThreadAndReturns();
  void saveDialogAppendsTheSuffix_data();
  void saveDialogAppendsTheSuffix();
};

void GuiPlatformTest::standardButtonsSpeakGerman() {
  QVERIFY(InstallGermanTranslations(*QCoreApplication::instance()));
  QMessageBox box(QMessageBox::Question, "FTP-Kestrava", "?", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  QCOMPARE(box.button(QMessageBox::Yes)->text().remove('&'), QStringLiteral("Ja"));
  QCOMPARE(box.button(QMessageBox::No)->text().remove('&'), QStringLiteral("Nein"));
  QCOMPARE(box.button(QMessageBox::Cancel)->text().remove('&'), QStringLiteral("Abbrechen"));
}

void GuiPlatformTest::cueFileFoundWithoutRegardToCase_data() {
  QTest::addColumn<QStringList>("present");  // "1:" first folder, "2:" second folder
  QTest::addColumn<QString>("cue");
  QTest::addColumn<QString>("expected");
  QTest::newRow("as shipped") << QStringList{"1:hit.WAV"} << "hit"
                              << "1:hit.WAV";
  QTest::newRow("other letter case") << QStringList{"1:HIT.wav"} << "hit"
                                     << "1:HIT.wav";
  QTest::newRow("first folder first") << QStringList{"2:upl.WAV", "1:Upl.Wav"} << "upl"
                                      << "1:Upl.Wav";
  QTest::newRow("installed folder") << QStringList{"2:del.WAV"} << "del"
                                    << "2:del.WAV";
  QTest::newRow("missing") << QStringList{"1:hit.WAV"} << "err"
                           << "";
  QTest::newRow("a folder of that name is no cue") << QStringList{"1:err.WAV/"} << "err"
                                                   << "";
}

void GuiPlatformTest::cueFileFoundWithoutRegardToCase() {
  QFETCH(QStringList, present);
  QFETCH(QString, cue);
  QFETCH(QString, expected);
  TestHome home;
  const std::vector<std::string> folders = {home.AppFolder(), home.DataFolder()};
  const auto resolve = [&](const QString& entry) {
    return QString::fromStdString(folders[entry.startsWith("1:") ? 0 : 1]) + entry.mid(2);
  };
  for (const QString& entry : present) {
    if (entry.endsWith('/')) {
      QVERIFY(QDir().mkpath(resolve(entry)));
      continue;
    }
    QFile file(resolve(entry));
    QVERIFY(file.open(QIODevice::WriteOnly));
  }
  QCOMPARE(QString::fromStdString(FindCueFile(folders, cue.toStdString())),
           expected.isEmpty() ? QString() : resolve(expected));
}

void GuiPlatformTest::cuePlaysFromTheEngineThreadAndReturns() {
  // Whether this machine has a sound device or not, the call must come back and stay silent.
  TestHome home;
  QVERIFY(QFile::copy(QStringLiteral(KESTRAVA_SOURCE_DIR "/data/hit.WAV"),
                      QString::fromStdString(home.AppFolder()) + "hit.WAV"));
  GuiThreadCaller gui;
  QtCuePlayer player({home.AppFolder()}, gui);
  std::atomic<int> played{0};
  std::thread engine([&] {
    player.Play("hit");
    player.Play("fehlt");  // no such file: nothing happens
    ++played;
  });
  QTRY_COMPARE_WITH_TIMEOUT(played.load(), 1, 30000);
  engine.join();

  // On the window's own thread it plays and returns too.
  player.Play("hit");
}

void GuiPlatformTest::saveDialogAppendsTheSuffix_data() {
  QTest::addColumn<QString>("accepted");  // the name in the dialog when the user presses Save
  QTest::addColumn<QString>("returned");
  QTest::newRow("a bare name") << "kunde"
                               << "kunde.FtpKV";
  // A typed name with another ending stays, to be refused.
  QTest::newRow("a typed server name") << "ftp.ihr-server.de"
                                       << "ftp.ihr-server.de";
  QTest::newRow("a typed known file type") << "kunde.org"
                                           << "kunde.org";
  QTest::newRow("the extension in other letters") << "kunde.FTPKV"
                                                  << "kunde.FTPKV";
  QTest::newRow("a known file type stays, to be refused") << "kunde.txt"
                                                          << "kunde.txt";
}

void GuiPlatformTest::saveDialogAppendsTheSuffix() {
  QFETCH(QString, accepted);
  QFETCH(QString, returned);
  TestHome home;
  const QString folder = QString::fromStdString(home.AppFolder());
  QtFileDialogs dialogs;
  bool dialogSeen = false;
  QTimer::singleShot(100, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    dialogSeen = dialog != nullptr;
    if (dialog) QMetaObject::invokeMethod(dialog, "accept");
  });
  const QString chosen =
      dialogs.SaveFile({QStringLiteral("FTP-Kestrava: FTP-Einstellungen speichern"), folder, accepted,
                        QStringLiteral("FTP-Kestrava-Dateien (*.FtpKV)"), QStringLiteral("FtpKV")});
  QVERIFY(dialogSeen);
  QCOMPARE(chosen, QDir(folder).filePath(returned));
}

QTEST_MAIN(GuiPlatformTest)
#include "gui_platform_test.moc"
