// Start-up, the window's make-up, the monitoring switch with its state display, and the end.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "app/gui/clickable_label.h"
#include "app/gui/main_window.h"
#include "app/gui/state_display.h"
#include "app/gui/toolbar_commands.h"
#include "app/gui/tray_icon.h"
#include "gui_test_support.h"
#include "settings/autostart.h"
#include "settings/form_rules.h"
#include "settings/settings_store.h"

using namespace kestrava;
using namespace kestrava::test;

namespace {

// Each start writes one log line made of this prefix, the full path of the settings file in use
// and a full stop; the tests build the expected line from it.
const QString kStartPrefix = QStringLiteral("FTP-Kestrava gestartet und verwendet Einstellungen aus ");
// The log line the tests expect as the last one once the program has ended.
const QString kEnded = QStringLiteral("FTP-Kestrava beendet.");
// The exact text of the information box shown when the watch switch is turned on while the
// settings are incomplete; its line breaks are bare \r characters, so the comparison must keep
// them.
const QString kRefusal = QStringLiteral(
    "Vor einer Aktivierung müssen Sie zunächst \r(a) Angaben über den FTP-Server machen und \r(b) das zu "
    "überwachende lokale Verzeichnis festlegen.");

// The colour of the ground at the left edge of a state icon.
QRgb GroundColour(const QIcon& icon) { return icon.pixmap(32, 32).toImage().pixel(2, 22); }

}  // namespace

// QTest runs each private slot as its own test, and runs a slot that has a _data twin once per row
// of that table. Every test makes its own TestHome and ProgramSeams, so settings files, logs,
// autostart entries and recorded boxes never carry over from one test to the next.
class GuiStartupTest : public QObject {
  Q_OBJECT

 private slots:
  void firstStartShowsTheDefaults();
  void windowHasToolbarAndRowsInOrder();
  void autostartStart_data();
  void autostartStart();
  void profileOnTheCommandLine();
  void autostartBoxWritesAndRemovesTheEntry();
  void refusalShowsMessageAndLogsDeactivationTwice();
  void startupRefusalAppearsOverTheCentredWindow();
  void captionAndTip_data();
  void captionAndTip();
  void stateIconsFollowTheSwitch();
  void exitAsksAndOnlyYesEnds();
  void closeBoxHidesOrMinimises();
  void trayThatComesLater();
  void endOfSessionWhileABoxIsOpen();
};

// A start in an empty home falls back to the default settings file in the app folder, and every
// field, choice list, banner and tray tip must show its default value.
void GuiStartupTest::firstStartShowsTheDefaults() {
  TestHome home;
  ProgramSeams seams;
  auto program = MakeProgram(home, seams);
  program->Startup("");

  MainWindow& window = program->Window();
  QVERIFY(window.isVisible());
  QCOMPARE(window.windowTitle(), QStringLiteral("FTP-Kestrava - [FTP-Kestrava]"));
  // This casts each index from zero to kFieldCount - 1 to Field, so it relies on the Field values
  // running from zero in the same order that FieldDefault uses.
  for (int i = 0; i < kFieldCount; ++i) {
    QCOMPARE(window.TextField(static_cast<Field>(i))->text(), QString::fromStdString(FieldDefault(i)));
  }
  QCOMPARE(window.TextField(Field::Password)->echoMode(), QLineEdit::Password);
  QVERIFY(!window.CheckBox(Check::KestravaActive)->isChecked());
  // 19 interval entries run from "sofort" at index 0 to "3 Tage" at index 18, the last one.
  QCOMPARE(window.ChoiceList(Choice::Interval)->count(), 19);
  QCOMPARE(window.ChoiceList(Choice::Interval)->currentText(), QStringLiteral("sofort"));
  QCOMPARE(window.ChoiceList(Choice::Interval)->itemText(18), QStringLiteral("3 Tage"));
  QCOMPARE(window.ChoiceList(Choice::Case)->count(), 3);
  QCOMPARE(window.ChoiceList(Choice::Case)->currentText(), QStringLiteral("Nein: Beibehalten"));
  QVERIFY(!window.Banner(2)->isVisible());
  QVERIFY(window.Banner(1)->isVisible() && window.Banner(3)->isVisible());
  QVERIFY(window.StatusText()->text().isEmpty());
  QVERIFY(seams.boxes.shown.isEmpty());
  QVERIFY(program->Tray().Shown());
  // The tray tip can change only after queued events have run, so QTRY_COMPARE keeps processing
  // events until the tip matches or the timeout passes.
  QTRY_COMPARE(program->Tray().Tip(), QStringLiteral("FTP-Kestrava - [FTP-Kestrava] - gestoppt"));

  const QString settingsFile = QString::fromStdString(home.AppFolder()) + "FTP-Kestrava.FtpKV";
  // The log must hold exactly one line at this point: the start line that names the default file.
  QCOMPARE(LogTexts(program->LogFile()), QStringList{kStartPrefix + settingsFile + "."});
  // Nothing is saved before start-up is complete; the first save happens at the end.
  QVERIFY(!QFile::exists(settingsFile));
  // Shutdown is the first point where the settings file is written, so the file must exist only
  // after this call.
  program->Shutdown();
  QVERIFY(QFile::exists(settingsFile));
}

void GuiStartupTest::windowHasToolbarAndRowsInOrder() {
  TestHome home;
  ProgramSeams seams;
  auto program = MakeProgram(home, seams);
  program->Startup("");
  MainWindow& window = program->Window();

  const QStringList tooltips = {"Neue Überwachungseinstellungen beginnen",
                                "Vorhandene FTP-Definition laden",
                                "Aktuelle Einstellungen sichern unter ...",
                                "",
                                "Protokoll anzeigen",
                                "Protokoll löschen",
                                "",
                                "Hilfe",
                                "Info",
                                "Programm beenden",
                                "",
                                "Dialog ausblenden"};
  // There are 12 entries in all, 9 commands and 3 separators; an empty string in tooltips marks
  // each place where a separator is expected.
  const QList<QAction*> entries = window.Toolbar()->actions();
  QCOMPARE(entries.size(), 12);
  for (int i = 0; i < 12; ++i) {
    QCOMPARE(entries[i]->isSeparator(), tooltips[i].isEmpty());
    if (!tooltips[i].isEmpty()) {
      QCOMPARE(entries[i]->toolTip(), tooltips[i]);
      QVERIFY(!entries[i]->icon().isNull());
      // An entry may carry text only if the toolbar shows icons alone, so that no caption appears
      // next to an icon.
      QVERIFY(entries[i]->text().isEmpty() || window.Toolbar()->toolButtonStyle() == Qt::ToolButtonIconOnly);
    }
  }

  // Captions in the frame, row by row from the top, each followed by its controls.
  auto* grid = qobject_cast<QGridLayout*>(window.Frame()->layout());
  QVERIFY(grid);
  QStringList captions;
  // Walking each row and then each column reads the captions from left to right and from top to
  // bottom. A cell that holds a nested layout adds its labels in the order of that layout, so
  // captions that share a cell keep their order.
  for (int row = 0; row < grid->rowCount(); ++row) {
    for (int column = 0; column < grid->columnCount(); ++column) {
      QLayoutItem* item = grid->itemAtPosition(row, column);
      if (!item) continue;
      if (auto* label = qobject_cast<QLabel*>(item->widget())) captions << label->text();
      if (QLayout* line = item->layout()) {
        for (int i = 0; i < line->count(); ++i) {
          if (auto* label = qobject_cast<QLabel*>(line->itemAt(i)->widget())) captions << label->text();
        }
      }
    }
  }
  const QStringList expected = {"Name des FTP-Servers: ", "Passives FTP: ",
                                "FTP-Benutzername: ",     "FTP-Passwort: ",
                                "Lokales Verzeichnis: ",  "Nur 1 Ebene: ",
                                "FTP-Verzeichnis: ",      "Textdateitypen: ",
                                "Binärdateitypen: ",      "Zu ignorierende Muster: ",
                                "Kestrava aktiv: ",       "Dateinamen wandeln: ",
                                "Fehler ignorieren: ",    "Upload-Intervall: ",
                                "Sounds abspielen: ",     "Löschen von Dateien auf FTP-Server bestätigen: ",
                                "Autostart aktiv: "};
  // The whole list is compared, so a caption that is missing, extra or out of place makes the test
  // fail.
  QCOMPARE(captions, expected);
  QCOMPARE(window.Frame()->title(), QStringLiteral("Konfiguration"));
  QCOMPARE(window.CheckBox(Check::NoSubDir)->toolTip(), QStringLiteral("Unterverzeichnisse ausschliessen"));
  // The server field names the four ways to reach a server.
  const QString serverTip = window.TextField(Field::ServerName)->toolTip();
  // QVERIFY2 puts the missing form into the failure message, so it shows which of the four forms
  // is absent.
  for (const char* form : {"server.de", "ftpes://", "ftps://", "sftp://"}) QVERIFY2(serverTip.contains(form), form);
  // The check boxes carry no text of their own; the caption labels collected above hold all of the
  // wording.
  for (int i = 0; i < kCheckCount; ++i) QVERIFY(window.CheckBox(static_cast<Check>(i))->text().isEmpty());
  QVERIFY(!window.BrowseButton()->icon().isNull());
  QVERIFY(window.BrowseButton()->text().isEmpty());
}

// The columns are the command line, whether the stored settings are complete, whether a tray
// exists, and whether the window should be visible afterwards. Only the rows with complete
// settings and a tray hide the window. The second row shows that the switch is matched in any case
// and anywhere among other words.
void GuiStartupTest::autostartStart_data() {
  QTest::addColumn<QString>("commandLine");
  QTest::addColumn<bool>("complete");
  QTest::addColumn<bool>("tray");
  QTest::addColumn<bool>("visible");
  QTest::newRow("complete settings: into the tray") << "/AUTOSTART" << true << true << false;
  QTest::newRow("lower case between other words") << "a /autostart b" << true << true << false;
  QTest::newRow("incomplete settings: the form stays") << "/AUTOSTART" << false << true << true;
  QTest::newRow("no tray: never unreachable") << "/AUTOSTART" << true << false << true;
}

void GuiStartupTest::autostartStart() {
  QFETCH(QString, commandLine);
  QFETCH(bool, complete);
  QFETCH(bool, tray);
  QFETCH(bool, visible);
  TestHome home;
  ProgramSeams seams;
  StoredSettings stored;
  // Only rows marked complete get a local folder; without one the settings count as incomplete and
  // the form stays in view.
  if (complete) stored.localFolder = home.MakeFolder("web");
  const std::string settingsFile = home.AppFolder() + "FTP-Kestrava.FtpKV";
  WriteSettingsFile(settingsFile, stored);
  XdgAutostartStore autostart("/opt/ftp-kestrava/ftp-kestrava");
  // An older run entry is keyed by the program name rather than by the file. Start-up must remove
  // it, tick the autostart box and add an entry keyed by the settings file path in its place.
  autostart.AddRunEntry("FTP-Kestrava", settingsFile);
  QVERIFY(autostart.RunEntryExists("FTP-Kestrava"));

  auto program = MakeProgram(home, seams, tray);
  program->Startup(commandLine.toStdString());

  QCOMPARE(program->Window().isVisible(), visible);
  // The test expects the tray to report as shown in every row, including the row where no tray is
  // available.
  QVERIFY(program->Tray().Shown());
  QVERIFY(!autostart.RunEntryExists("FTP-Kestrava"));
  QVERIFY(program->LiveSettings().Checked(Check::AutoStart));
  QVERIFY(program->Window().CheckBox(Check::AutoStart)->isChecked());
  QVERIFY(autostart.RunEntryExists(settingsFile));
  QVERIFY(QFile::exists(QString::fromStdString(home.AutostartFolder())));
  QVERIFY(seams.boxes.shown.isEmpty());
}

// When an .INI file is given on the command line, start-up renames it to .FtpKV in the same folder
// and uses it as the settings file. The window title then takes the file's base name.
void GuiStartupTest::profileOnTheCommandLine() {
  TestHome home;
  ProgramSeams seams;
  StoredSettings stored;
  stored.localFolder = home.MakeFolder("web");
  const std::string legacy = home.MakeFolder("profiles") + "kunde.INI";
  WriteSettingsFile(legacy, stored);

  auto program = MakeProgram(home, seams);
  program->Startup(legacy);

  // MakeFolder on a folder that already exists only returns its path with a trailing slash.
  const std::string renamed = home.MakeFolder("profiles") + "kunde.FtpKV";
  QVERIFY(QFile::exists(QString::fromStdString(renamed)));
  QVERIFY(!QFile::exists(QString::fromStdString(legacy)));
  QCOMPARE(program->Store().SettingsFile(), renamed);
  QVERIFY(!program->Window().isVisible());
  QCOMPARE(program->Window().windowTitle(), QStringLiteral("FTP-Kestrava - [kunde]"));
  QCOMPARE(LogTexts(program->LogFile()).last(), kStartPrefix + QString::fromStdString(renamed) + ".");

  // A quoted path names no file: ignored, the default file is used and the window stays.
  TestHome otherHome;
  ProgramSeams otherSeams;
  auto other = MakeProgram(otherHome, otherSeams);
  // The path is wrapped in quotes, so it does not match any file. The test expects start-up to
  // ignore it and to use the default file of the second home.
  other->Startup("\"" + renamed + "\"");
  QVERIFY(other->Window().isVisible());
  QCOMPARE(other->Store().SettingsFile(), otherHome.AppFolder() + "FTP-Kestrava.FtpKV");
}

// Each click on the autostart box toggles a run entry keyed by the current settings file path, and
// the entry written to disk contains the program path.
void GuiStartupTest::autostartBoxWritesAndRemovesTheEntry() {
  TestHome home;
  ProgramSeams seams;
  auto program = MakeProgram(home, seams);
  program->Startup("");
  const std::string fileA = program->Store().SettingsFile();
  XdgAutostartStore autostart("/opt/ftp-kestrava/ftp-kestrava");
  QCheckBox* box = program->Window().CheckBox(Check::AutoStart);
  QVERIFY(!box->isChecked());
  QVERIFY(!autostart.RunEntryExists(fileA));

  QTest::mouseClick(box, Qt::LeftButton);
  QVERIFY(autostart.RunEntryExists(fileA));
  QFile entry(QString::fromStdString(autostart.EntryPath(fileA)));
  QVERIFY(entry.open(QIODevice::ReadOnly));
  QVERIFY(entry.readAll().contains("/opt/ftp-kestrava/ftp-kestrava"));
  QTest::mouseClick(box, Qt::LeftButton);
  QVERIFY(!autostart.RunEntryExists(fileA));

  // Save as with the box ticked: the old file keeps its entry and the new one gets its own.
  QTest::mouseClick(box, Qt::LeftButton);
  const std::string fileB = home.MakeFolder("profile") + "b.FtpKV";
  // The scripted file dialog will return fileB as its next answer, so the save as writes to that
  // path.
  seams.dialogs.AnswerNext(QString::fromStdString(fileB));
  // ToolbarEntry counts from one and includes separators, so entry 3 is tooltips[2], the save as
  // command; likewise 10 is the exit command and 12 is the hide command.
  program->Window().ToolbarEntry(3)->trigger();
  QVERIFY(autostart.RunEntryExists(fileA));
  QVERIFY(autostart.RunEntryExists(fileB));
}

void GuiStartupTest::refusalShowsMessageAndLogsDeactivationTwice() {
  TestHome home;
  ProgramSeams seams;
  auto program = MakeProgram(home, seams);
  program->Startup("");
  MainWindow& window = program->Window();
  // With the server name cleared the settings are incomplete, so turning the switch on must be
  // refused.
  window.TextField(Field::ServerName)->clear();

  QCheckBox* active = window.CheckBox(Check::KestravaActive);
  QTest::mouseClick(active, Qt::LeftButton);

  QVERIFY(!active->isChecked());
  QVERIFY(!program->LiveSettings().Checked(Check::KestravaActive));
  QCOMPARE(seams.boxes.shown.size(), 1);
  QCOMPARE(seams.boxes.shown[0].kind, ShownBox::Information);
  QCOMPARE(seams.boxes.shown[0].text, kRefusal);
  const QStringList log = LogTexts(program->LogFile());
  // mid(1) skips the start line. A refused attempt must log the deactivation twice, with nothing
  // between the two lines.
  QCOMPARE(log.mid(1), (QStringList{kDeactivated, kDeactivated}));
  // After a refusal the display settles on code 3, the same code that a stopped program shows
  // after start-up in captionAndTip.
  QTRY_COMPARE(program->Display().CurrentCode(), 3);
}

void GuiStartupTest::startupRefusalAppearsOverTheCentredWindow() {
  // The switch stored on with a folder that is gone: the load refuses with a box while the window
  // has only just been shown. The window is already where the box will centre on it.
  TestHome home;
  StoredSettings stored;
  stored.watch = true;
  stored.localFolder = home.Path().toStdString() + "/fehlt/";
  WriteSettingsFile(home.AppFolder() + "FTP-Kestrava.FtpKV", stored);
  ProgramSeams seams;
  auto program = MakeProgram(home, seams);
  QPoint windowCentre;
  bool windowVisible = false;
  // The hook runs at the moment the box appears, so it records the window's visibility and centre
  // before any later layout could move the window.
  seams.boxes.onShow = [&](const ShownBox&) {
    windowVisible = program->Window().isVisible();
    windowCentre = program->Window().frameGeometry().center();
  };

  program->Startup("");

  QCOMPARE(seams.boxes.shown.size(), 1);
  QCOMPARE(seams.boxes.shown[0].text, kRefusal);
  QVERIFY(windowVisible);
  // The offset is measured between the window frame's centre at the time the box appeared and the
  // centre of the screen's available area.
  const QPoint off = windowCentre - program->Window().screen()->availableGeometry().center();
  // A few pixels for the rounding of odd sizes.
  QVERIFY2(qAbs(off.x()) <= 4 && qAbs(off.y()) <= 4, qPrintable(QStringLiteral("off by %1,%2").arg(off.x()).arg(off.y())));
}

// The caption is "FTP-Kestrava - [" plus the file name with each .FtpKV removed in any case, plus
// "]". The tip is the caption, " - " and the status text, cut to 63 characters. For the
// 57-character caption: 57 + 3 = 60, so only "ges" remains of the status text. A code of -1 keeps
// the state that start-up reached.
void GuiStartupTest::captionAndTip_data() {
  QTest::addColumn<QString>("fileName");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("tip");
  QTest::newRow("profile Kunde") << "Kunde.FtpKV"
                                 << "FTP-Kestrava - [Kunde]" << -1 << "FTP-Kestrava - [Kunde] - gestoppt";
  // In "a.ftpkv.FTPKV" both the lower-case and the upper-case occurrence are removed, which leaves
  // "a".
  QTest::newRow("extension in any case, every occurrence")
      << "a.ftpkv.FTPKV"
      << "FTP-Kestrava - [a]" << -1 << "FTP-Kestrava - [a] - gestoppt";
  // A caption of 50 characters leaves a blank and 12 characters of the status text.
  QTest::newRow("caption of 50 characters") << "Projekt-Abcdefghijklmnopqrstuvwxy.FtpKV"
                                            << "FTP-Kestrava - [Projekt-Abcdefghijklmnopqrstuvwxy]" << 1
                                            << "FTP-Kestrava - [Projekt-Abcdefghijklmnopqrstuvwxy] - greift auf";
  QTest::newRow("caption of 57 characters") << "Projekt-Abcdefghijklmnopqrstuvwxyz-12345.FtpKV"
                                            << "FTP-Kestrava - [Projekt-Abcdefghijklmnopqrstuvwxyz-12345]" << -1
                                            << "FTP-Kestrava - [Projekt-Abcdefghijklmnopqrstuvwxyz-12345] - ges";
}

void GuiStartupTest::captionAndTip() {
  QFETCH(QString, fileName);
  QFETCH(QString, caption);
  QFETCH(int, code);
  QFETCH(QString, tip);
  // This guards the table itself, so that no row can expect a tip longer than the 63-character
  // limit.
  QVERIFY(tip.size() <= 63);
  TestHome home;
  ProgramSeams seams;
  const std::string file = home.MakeFolder("profiles") + fileName.toStdString();
  WriteSettingsFile(file, StoredSettings{});
  auto program = MakeProgram(home, seams);
  program->Startup(file);

  QCOMPARE(program->Window().windowTitle(), caption);
  // The test waits until the state set by start-up has arrived, so that the code passed to
  // ShowStatus is applied after that state and is not replaced by it.
  QTRY_COMPARE(program->Display().CurrentCode(), 3);
  if (code != -1) program->Display().ShowStatus(code);
  QCOMPARE(program->Tray().Tip(), tip);
}

// The tray icon and the window icon must both follow the state. Complete settings let the switch
// turn on without a refusal, so no box appears along the way.
void GuiStartupTest::stateIconsFollowTheSwitch() {
  TestHome home;
  ProgramSeams seams;
  StoredSettings stored;
  stored.localFolder = home.MakeFolder("web");
  WriteSettingsFile(home.AppFolder() + "FTP-Kestrava.FtpKV", stored);
  auto program = MakeProgram(home, seams);
  program->Startup("");
  MainWindow& window = program->Window();
  TrayIcon& tray = program->Tray();
  QTRY_COMPARE(program->Display().CurrentCode(), 3);
  // GroundColour reads one pixel near the left edge of a 32×32 rendering, and the colour must
  // differ between code 3, code 2 and code 1.
  QCOMPARE(GroundColour(tray.Icon()), qRgb(0xd9, 0x36, 0x2b));

  QTest::mouseClick(window.CheckBox(Check::KestravaActive), Qt::LeftButton);
  QVERIFY(program->LiveSettings().Checked(Check::KestravaActive));
  QTRY_COMPARE(program->Display().CurrentCode(), 2);
  QCOMPARE(tray.Tip(), QStringLiteral("FTP-Kestrava - [FTP-Kestrava] - aktiv"));
  QCOMPARE(GroundColour(tray.Icon()), qRgb(0x2f, 0x9e, 0x44));
  QCOMPARE(GroundColour(window.windowIcon()), qRgb(0x2f, 0x9e, 0x44));
  QVERIFY(seams.boxes.shown.isEmpty());

  // Forcing code 1 changes both the tip and the window icon while the switch stays on.
  program->Display().ShowStatus(1);
  QCOMPARE(tray.Tip(), QStringLiteral("FTP-Kestrava - [FTP-Kestrava] - greift auf den Server zu"));
  QCOMPARE(GroundColour(window.windowIcon()), qRgb(0xff, 0xff, 0xff));

  QTest::mouseClick(window.CheckBox(Check::KestravaActive), Qt::LeftButton);
  QTRY_COMPARE(program->Display().CurrentCode(), 3);
  QCOMPARE(GroundColour(window.windowIcon()), qRgb(0xd9, 0x36, 0x2b));
  // The log holds exactly one line for turning on and one for turning off, each written once.
  QCOMPARE(LogTexts(program->LogFile()).mid(1), (QStringList{kActivated, kDeactivated}));
}

void GuiStartupTest::exitAsksAndOnlyYesEnds() {
  TestHome home;
  ProgramSeams seams;
  auto program = MakeProgram(home, seams);
  program->Startup("");
  QAction* exit = program->Window().ToolbarEntry(10);

  // Answers are used in the order they were queued. A Question with no answer queued also returns
  // false, so this line makes the No answer explicit.
  seams.boxes.AnswerNext(false);
  exit->trigger();
  QCOMPARE(seams.boxes.shown.size(), 1);
  QCOMPARE(seams.boxes.shown[0].kind, ShownBox::Question);
  // No is the default button of the exit question.
  QVERIFY(!seams.boxes.shown[0].yesIsDefault);
  QCOMPARE(seams.boxes.shown[0].text,
           QStringLiteral("Wenn Sie FTP-Kestrava jetzt beenden, können Ihre Dateiänderungen\rnicht mehr überwacht "
                          "werden!\r\rSoll FTP-Kestrava wirklich beendet werden?"));
  QVERIFY(!program->Ended());
  QVERIFY(program->Window().isVisible());
  QVERIFY(program->Tray().Shown());
  QVERIFY(!LogTexts(program->LogFile()).contains(kEnded));

  // The spy is attached only before the second attempt, so count 1 shows that the Yes answer emits
  // ended exactly once.
  QSignalSpy ended(program.get(), &DesktopProgram::ended);
  program->Window().TextField(Field::UserName)->setText("neuer-name");
  seams.boxes.AnswerNext(true);
  exit->trigger();
  QVERIFY(program->Ended());
  QCOMPARE(ended.count(), 1);
  QVERIFY(!program->Window().isVisible());
  QVERIFY(!program->Tray().Shown());
  QCOMPARE(LogTexts(program->LogFile()).last(), kEnded);

  // The settings were saved: a new start shows the changed name.
  ProgramSeams again;
  auto next = MakeProgram(home, again);
  next->Startup("");
  QCOMPARE(next->Window().TextField(Field::UserName)->text(), QStringLiteral("neuer-name"));
}

void GuiStartupTest::closeBoxHidesOrMinimises() {
  // Both tray modes run in one test, with a fresh home and program for each pass.
  for (bool tray : {true, false}) {
    TestHome home;
    ProgramSeams seams;
    auto program = MakeProgram(home, seams, tray);
    program->Startup("");
    MainWindow& window = program->Window();
    window.close();
    QVERIFY(!program->Ended());
    if (tray) {
      QVERIFY(!window.isVisible());
      // Emitting the tray's signal directly stands in for the user clicking the tray icon.
      emit program->Tray().showWindowRequested();
      QVERIFY(window.isVisible());
      program->Window().ToolbarEntry(12)->trigger();
      QVERIFY(!window.isVisible());
    } else {
      QVERIFY(window.isVisible());
      QVERIFY(window.isMinimized());
    }
    // Only the start line is logged; closing, hiding and showing the window add no lines.
    QCOMPARE(LogTexts(program->LogFile()).size(), 1);  // hiding writes nothing
  }
}

void GuiStartupTest::trayThatComesLater() {
  // At log-on the panel often comes up after the program: the window must stay reachable until
  // then, and go into the tray once there is one.
  TestHome home;
  ProgramSeams seams;
  StoredSettings stored;
  stored.localFolder = home.MakeFolder("web");
  WriteSettingsFile(home.AppFolder() + "FTP-Kestrava.FtpKV", stored);
  bool trayUp = false;
  // The callable is asked each time the window closes or hides, so changing trayUp later changes
  // the outcome. This does not happen with the fixed flag that MakeProgram captures.
  auto program = MakeProgramWithTray(home, seams, [&trayUp] { return trayUp; });
  program->Startup("/AUTOSTART");
  MainWindow& window = program->Window();
  // In autostartStart, /AUTOSTART with complete settings hides the window, but here it stays
  // visible because no tray exists yet.
  QVERIFY(window.isVisible());

  trayUp = true;
  window.close();
  QVERIFY(!window.isVisible());
  QVERIFY(!window.isMinimized());
  emit program->Tray().showWindowRequested();
  QVERIFY(window.isVisible());

  // The panel goes away again: "Dialog ausblenden" minimises instead of hiding.
  trayUp = false;
  window.ToolbarEntry(12)->trigger();
  QVERIFY(window.isVisible());
  QVERIFY(window.isMinimized());
}

void GuiStartupTest::endOfSessionWhileABoxIsOpen() {
  // A stored switch that is on with incomplete settings: start-up shows the refusal, a real
  // modal box. The end of the session arrives while it is open.
  TestHome home;
  StoredSettings stored;
  stored.watch = true;
  WriteSettingsFile(home.AppFolder() + "FTP-Kestrava.FtpKV", stored);
  ProgramSeams seams;
  // The options are built by hand without boxes or a tray check, unlike BuildProgram, so the
  // refusal is shown by the program itself rather than recorded by the script.
  DesktopOptions options;
  options.appFolder = home.AppFolder();
  options.programPath = "/opt/ftp-kestrava/ftp-kestrava";
  options.clock = &seams.clock;
  options.ftp = &seams.ftp;
  options.dialogs = &seams.dialogs;
  DesktopProgram program(std::move(options));
  bool boxWasOpen = false;
  // Startup does not return until the box closes, so this timer fires inside the box's event loop.
  // Passing &program as the context drops the call if the program is destroyed first.
  QTimer::singleShot(100, &program, [&] {
    boxWasOpen = QApplication::activeModalWidget() != nullptr;
    program.RequestEnd();
  });

  program.Startup("");  // returns once the box is closed

  QVERIFY(boxWasOpen);
  QVERIFY(!QApplication::activeModalWidget());
  // QTRY_VERIFY processes events until the end requested from inside the box has completed.
  QTRY_VERIFY(program.Ended());
  // The code that opened the box finished first; the end line comes last.
  const QString settingsFile = QString::fromStdString(home.AppFolder()) + "FTP-Kestrava.FtpKV";
  QCOMPARE(LogTexts(program.LogFile()),
           (QStringList{kDeactivated, kDeactivated, kStartPrefix + settingsFile + ".", kEnded}));
}

QTEST_MAIN(GuiStartupTest)
#include "gui_startup_test.moc"
