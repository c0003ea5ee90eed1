// The program's use of the platform: Qt's German button texts, the sound cues, the save dialog and
// where and how wide message boxes appear.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "app/gui/file_dialogs.h"
#include "app/gui/german_translations.h"
#include "app/gui/gui_thread.h"
#include "app/gui/message_boxes.h"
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
  void messageBoxCentredAndWholeOnScreen_data();
  void messageBoxCentredAndWholeOnScreen();
};

// The German translations must load; '&' is removed because it only marks a keyboard shortcut.
void GuiPlatformTest::standardButtonsSpeakGerman() {
  QVERIFY(InstallGermanTranslations(*QCoreApplication::instance()));
  QMessageBox box(QMessageBox::Question, "FTP-Kestrava", "?", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  QCOMPARE(box.button(QMessageBox::Yes)->text().remove('&'), QStringLiteral("Ja"));
  QCOMPARE(box.button(QMessageBox::No)->text().remove('&'), QStringLiteral("Nein"));
  QCOMPARE(box.button(QMessageBox::Cancel)->text().remove('&'), QStringLiteral("Abbrechen"));
}

void GuiPlatformTest::cueFileFoundWithoutRegardToCase_data() {
  // An entry ending in "/" creates a folder; an expected value of "" means no file is found.
  QTest::addColumn<QStringList>("present");  // "1:" first folder, "2:" second folder
  QTest::addColumn<QString>("cue");
  QTest::addColumn<QString>("expected");
  QTest::newRow("as shipped") << QStringList{"1:hit.WAV"} << "hit"
                              << "1:hit.WAV";
  QTest::newRow("other letter case") << QStringList{"1:HIT.wav"} << "hit"
                                     << "1:HIT.wav";
  // When both folders hold a match, the file in the first folder wins despite its different letter
  // case.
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
    // The two-character prefix chooses the folder and is then removed from the name.
    return QString::fromStdString(folders[entry.startsWith("1:") ? 0 : 1]) + entry.mid(2);
  };
  for (const QString& entry : present) {
    if (entry.endsWith('/')) {
      QVERIFY(QDir().mkpath(resolve(entry)));
      continue;
    }
    // An empty file is enough; opening it for writing creates it.
    QFile file(resolve(entry));
    QVERIFY(file.open(QIODevice::WriteOnly));
  }
  // The result is the full path of the file, or an empty string when no plain file matches.
  QCOMPARE(QString::fromStdString(FindCueFile(folders, cue.toStdString())),
           expected.isEmpty() ? QString() : resolve(expected));
}

void GuiPlatformTest::cuePlaysFromTheEngineThreadAndReturns() {
  // Whether this machine has a sound device or not, the call must come back and stay silent.
  TestHome home;
  // The real shipped sound file is used, so playing is really attempted.
  QVERIFY(QFile::copy(QStringLiteral(KESTRAVA_SOURCE_DIR "/data/hit.WAV"),
                      QString::fromStdString(home.AppFolder()) + "hit.WAV"));
  GuiThreadCaller gui;
  QtCuePlayer player({home.AppFolder()}, gui);
  std::atomic<int> played{0};
  // Both calls run on a separate thread, like the engine's calls; the counter shows that they
  // returned.
  std::thread engine([&] {
    player.Play("hit");
    player.Play("fehlt");  // no such file: nothing happens
    ++played;
  });
  // The QTRY macro keeps processing the window thread's events while it waits; join comes only
  // afterwards.
  QTRY_COMPARE_WITH_TIMEOUT(played.load(), 1, 30000);
  engine.join();

  // On the window's own thread it plays and returns too.
  player.Play("hit");
}

void GuiPlatformTest::saveDialogAppendsTheSuffix_data() {
  QTest::addColumn<QString>("accepted");  // the name in the dialog when the user presses Save
  QTest::addColumn<QString>("returned");
  // Only a bare name gets ".FtpKV" appended; every name that already has an ending, including the
  // extension in other letters, is returned unchanged.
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
  // The save dialog blocks in its own event loop, so a timer accepts it from inside that loop with
  // the preset name and records that a real file dialog was shown.
  QTimer::singleShot(100, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    dialogSeen = dialog != nullptr;
    if (dialog) QMetaObject::invokeMethod(dialog, "accept");
  });
  const QString chosen =
      dialogs.SaveFile({QStringLiteral("FTP-Kestrava: FTP-Einstellungen speichern"), folder, accepted,
                        QStringLiteral("FTP-Kestrava-Dateien (*.FtpKV)"), QStringLiteral("FtpKV")});
  QVERIFY(dialogSeen);
  // The returned path is the accepted name inside the start folder.
  QCOMPARE(chosen, QDir(folder).filePath(returned));
}

void GuiPlatformTest::messageBoxCentredAndWholeOnScreen_data() {
  QTest::addColumn<bool>("windowShown");
  QTest::addColumn<QPoint>("windowAt");
  QTest::addColumn<QString>("text");
  const QString longPath = QStringLiteral(
      "Das lokale Verzeichnis /home/anna/Meine Webs/kunden-archiv-zweitausendvierundzwanzig/"
      "sehr_langer_unterordner_ohne_jedes_leerzeichen_darin/noch-ein-viel-zu-langer-ordnername/ fehlt.");
  const QString longHost = QStringLiteral(
      "InternetConnect error code: 6 Message: Der Servername wurde nicht gefunden\r\n"
      "ftp.ein-wirklich-sehr-langer-rechnername-fuer-einen-kunden.beispiel-hosting-anbieter.example");
  QTest::newRow("window shown, long path") << true << QPoint(60, 50) << longPath;
  QTest::newRow("window shown near the edge, long host") << true << QPoint(0, 0) << longHost;
  QTest::newRow("window hidden: the screen") << false << QPoint(0, 0) << longPath;
  QTest::newRow("window hidden, short text") << false << QPoint(60, 50) << QStringLiteral("Kurz.");
}

void GuiPlatformTest::messageBoxCentredAndWholeOnScreen() {
  QFETCH(bool, windowShown);
  QFETCH(QPoint, windowAt);
  QFETCH(QString, text);
  QWidget window;
  window.resize(631, 379);
  window.move(windowAt);
  if (windowShown) {
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
  }
  QtMessageBoxes boxes;
  boxes.SetParentWindow(&window);
  QRect boxFrame;
  QString labelText;
  bool labelFits = false;
  int narrowest = 0;  // the label's narrowest width: its longest piece that cannot break
  // While the box is modal, the timer records its frame, its label's text and narrowest width, and
  // whether the wrapped label has room for all its lines, and then closes the box.
  QTimer::singleShot(100, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    boxFrame = box->frameGeometry();
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (label != nullptr) {
      labelText = label->text();
      narrowest = label->minimumSizeHint().width();
      // A wrapped label fits if the height it needs at its width is no more than its height; a
      // label that does not wrap counts as fitting.
      labelFits = label->heightForWidth(label->width()) <= label->height() || !label->wordWrap();
    }
    box->accept();
  });

  // Error blocks until the timer accepts the box.
  boxes.Error(text);

  // An invalid frame means the timer found no message box.
  QVERIFY(boxFrame.isValid());
  const QRect screen = window.screen()->availableGeometry();
  QVERIFY2(screen.contains(boxFrame), qPrintable(QStringLiteral("box %1,%2 %3x%4")
                                                     .arg(boxFrame.x())
                                                     .arg(boxFrame.y())
                                                     .arg(boxFrame.width())
                                                     .arg(boxFrame.height())));
  // A long word wraps: the box stays well within the screen's width.
  QVERIFY2(boxFrame.width() <= screen.width() * 3 / 4, qPrintable(QString::number(boxFrame.width())));
  QVERIFY(labelFits);
  // The narrowest width must be at most a third of the screen's width, so even the longest
  // unbroken run is given break points.
  QVERIFY2(narrowest <= screen.width() / 3, qPrintable(QString::number(narrowest)));
  // Apart from zero-width spaces (U+200B) used as break points and CRLF turned into LF, the label
  // shows the text unchanged.
  QCOMPARE(labelText.remove(QChar(0x200B)), QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  // With the window shown, the box is centred on the window's frame; otherwise it is centred on
  // the screen, to within 2 px.
  const QPoint expected = windowShown ? window.frameGeometry().center() : screen.center();
  const QPoint off = boxFrame.center() - expected;
  // A window at 0,0 may push a centred box off the screen; there, lying against the screen's left
  // edge is also accepted.
  if (windowShown && windowAt == QPoint(0, 0)) {
    QVERIFY(boxFrame.left() == screen.left() || off.manhattanLength() <= 2);  // kept on the screen
  } else {
    QVERIFY2(off.manhattanLength() <= 2, qPrintable(QStringLiteral("off by %1,%2").arg(off.x()).arg(off.y())));
  }
}

QTEST_MAIN(GuiPlatformTest)
#include "gui_platform_test.moc"
