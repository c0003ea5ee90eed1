// The settings form: tidying when the focus leaves a field, the local-folder check, the folder
// picker, the subfolder box, which part of a long text a field shows and the tooltip of a cut text.
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include "app/gui/advanced_dialog.h"
#include "app/gui/main_window.h"
#include "app/gui/settings_form.h"
#include "engine/monitor.h"
#include "gui_test_support.h"
#include "settings/advanced_options.h"
#include "settings/ini_file.h"
#include "settings/settings_store.h"

using namespace kestrava;
using namespace kestrava::test;

namespace {

// The exact text of the error box for a local folder that does not exist; it is compared verbatim
// with the text the seams record, so any change to the program's wording must be made here too.
const QString kFolderNotFound = QStringLiteral("Das lokale Verzeichnis wurde nicht gefunden, bitte korrigieren");

// Types into a field as the user would and then leaves it with the Tab key.
void TypeAndLeave(QLineEdit* field, const QString& text) {
  // Focus changes arrive through the event loop, so the helper waits until the field really has
  // the focus; keys sent earlier would reach another widget.
  field->setFocus(Qt::MouseFocusReason);
  QTRY_VERIFY(field->hasFocus());
  // Select-all and Delete empty the field through the keyboard rather than setText, so the field
  // sees a user's edit, which is what the folder check depends on.
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Delete);
  QTest::keyClicks(field, text);
  // Tab moves the focus on, and leaving the field is what triggers the tidying or the folder check
  // under test.
  QTest::keyClick(field, Qt::Key_Tab);
}

// Leaves a field without typing; the field must already have the focus, and the wait also covers a
// focus that the program hands back after a message box.
void Leave(QLineEdit* field) {
  QTRY_VERIFY(field->hasFocus());
  QTest::keyClick(field, Qt::Key_Tab);
}

}  // namespace

// Each slot gets a fresh temporary home and fresh seams from init; the program itself starts only
// in StartProgram, so each test decides whether monitoring starts switched on.
class GuiFormTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void tidyingWhenLeavingAField_data();
  void tidyingWhenLeavingAField();
  void localFolderCheckedAfterAnEditOnly();
  void pickerSwitchesMonitoringOffAndOn_data();
  void pickerSwitchesMonitoringOffAndOn();
  void subfolderBoxWritesNoLogLine();
  void tildeMeansTheHomeFolder();
  void pickerOpensAtTheLocalFolder_data();
  void pickerOpensAtTheLocalFolder();
  void textsSetByTheProgramShowTheirStart();
  void cutTextShowsWholeAsTooltip_data();
  void cutTextShowsWholeAsTooltip();
  void advancedSettingsDialog();

 private:
  void StartProgram(bool watch);

  // The seams record the message boxes and dialogs the program shows and supply the user's answers
  // to them.
  std::unique_ptr<TestHome> home_;
  std::unique_ptr<ProgramSeams> seams_;
  std::unique_ptr<DesktopProgram> program_;
};

void GuiFormTest::init() {
  home_ = std::make_unique<TestHome>();
  seams_ = std::make_unique<ProgramSeams>();
}

void GuiFormTest::cleanup() {
  // The program was built from references to *home_ and *seams_, so it is destroyed first.
  program_.reset();
  seams_.reset();
  home_.reset();
}

// Writes a settings file with an existing "web" folder and the given watch flag, then starts with
// no path, so the test relies on the program reading that file from its app folder. The window
// must be active, or the focus and key events sent later go nowhere.
void GuiFormTest::StartProgram(bool watch) {
  StoredSettings stored;
  stored.localFolder = home_->MakeFolder("web");
  stored.watch = watch;
  WriteSettingsFile(home_->AppFolder() + "FTP-Kestrava.FtpKV", stored);
  program_ = MakeProgram(*home_, *seams_);
  program_->Startup("");
  MainWindow& window = program_->Window();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
}

void GuiFormTest::tidyingWhenLeavingAField_data() {
  // Fields are carried as int and cast back in the test.
  QTest::addColumn<int>("field");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("tidied");
  const int server = static_cast<int>(Field::ServerName);
  const int remote = static_cast<int>(Field::RemoteDir);
  QTest::newRow("server: scheme, slashes and blanks go") << server << "  ftp://host.example/ "
                                                         << "host.example";
  // An upper-case scheme is not recognised; only its slashes go, leaving "FTP:host.example".
  QTest::newRow("server: only lower-case ftp: goes") << server << "FTP://host.example"
                                                     << "FTP:host.example";
  QTest::newRow("server: inner slash goes") << server << "host.example/pub"
                                            << "host.examplepub";
  QTest::newRow("server: backslashes go") << server << "host\\example"
                                          << "hostexample";
  // "\web\docs\" turns into "/web/docs/", and then the single trailing slash is removed.
  QTest::newRow("remote: backslashes become slashes") << remote << "\\web\\docs\\"
                                                      << "/web/docs";
  // Only one trailing slash is removed: "/web//" keeps one and becomes "/web/".
  QTest::newRow("remote: one trailing slash only") << remote << "/web//"
                                                   << "/web/";
  // A lone slash is tidied away completely, leaving an empty field.
  QTest::newRow("remote: a lone slash") << remote << "/"
                                        << "";
  QTest::newRow("text types: single blanks") << static_cast<int>(Field::TextTypes) << " .htm   .html  .php "
                                             << ".htm .html .php";
  // This row and the two after it pin fields that are not tidied, so runs of blanks, schemes and
  // slashes stay exactly as typed.
  QTest::newRow("binary types stay as typed") << static_cast<int>(Field::BinaryTypes) << ".htm   .html  .php"
                                              << ".htm   .html  .php";
  QTest::newRow("user name stays as typed") << static_cast<int>(Field::UserName) << " ftp://x/ "
                                            << " ftp://x/ ";
  QTest::newRow("ignore patterns stay as typed") << static_cast<int>(Field::IgnorePatterns) << "a  b/"
                                                 << "a  b/";
}

void GuiFormTest::tidyingWhenLeavingAField() {
  QFETCH(int, field);
  QFETCH(QString, typed);
  QFETCH(QString, tidied);
  StartProgram(false);
  QLineEdit* edit = program_->Window().TextField(static_cast<Field>(field));

  TypeAndLeave(edit, typed);

  QVERIFY(!edit->hasFocus());
  QCOMPARE(edit->text(), tidied);
  // The live settings must hold the same tidied text as the field, so the tidied text is what the
  // program works with, not what was typed.
  QCOMPARE(QString::fromStdString(program_->LiveSettings().Text(static_cast<Field>(field))), tidied);
  // Tidying never shows a message, even when it changes the text a great deal.
  QVERIFY(seams_->boxes.shown.isEmpty());
}

void GuiFormTest::localFolderCheckedAfterAnEditOnly() {
  StartProgram(false);
  QLineEdit* folder = program_->Window().TextField(Field::LocalFolder);
  const QString home = home_->Path();

  // Leaving the field without an edit checks nothing.
  folder->setFocus(Qt::MouseFocusReason);
  // Leaving an unedited field must not check the folder.
  Leave(folder);
  QVERIFY(seams_->boxes.shown.isEmpty());

  // An existing folder, with a backslash for its separator: tidied, no message.
  TypeAndLeave(folder, home + "/web\\");
  // The trailing backslash becomes a slash, and the folder exists, so there is no message and the
  // focus moves on.
  QCOMPARE(folder->text(), home + "/web/");
  QVERIFY(seams_->boxes.shown.isEmpty());
  QVERIFY(!folder->hasFocus());

  // A folder that does not exist: message, and the focus comes back.
  TypeAndLeave(folder, home + "/nirgends");
  // The missing folder still gets its trailing slash before it is checked.
  QCOMPARE(folder->text(), home + "/nirgends/");
  QCOMPARE(seams_->boxes.shown.size(), 1);
  QCOMPARE(seams_->boxes.shown[0].kind, ShownBox::Error);
  QCOMPARE(seams_->boxes.shown[0].text, kFolderNotFound);
  // After the error, the focus returns to the field so the user can correct the folder.
  QTRY_VERIFY(folder->hasFocus());

  // Writing the tidied text was an edit: leaving again checks once more, then no more.
  Leave(folder);
  // Writing "/nirgends/" over the typed "/nirgends" counted as an edit, so leaving again checks
  // once more and shows a second error.
  QCOMPARE(seams_->boxes.shown.size(), 2);
  QTRY_VERIFY(folder->hasFocus());
  Leave(folder);
  // No edit has happened since the last check, so the count stays at two and the focus finally
  // moves on.
  QCOMPARE(seams_->boxes.shown.size(), 2);
  QTRY_VERIFY(!folder->hasFocus());
}

void GuiFormTest::pickerSwitchesMonitoringOffAndOn_data() {
  QTest::addColumn<bool>("cancel");
  QTest::newRow("folder chosen") << false;
  QTest::newRow("dialog cancelled") << true;
}

// Monitoring starts switched on. The onShow hook records the switch while the dialog is open, and
// an empty answer stands for Cancel.
void GuiFormTest::pickerSwitchesMonitoringOffAndOn() {
  QFETCH(bool, cancel);
  StartProgram(true);
  // The folder path ends with a separator. The dialog answer drops it with chopped(1), and the
  // field is still expected to show it, so the program adds it back.
  const std::string chosen = home_->MakeFolder("anderer Ordner");
  const QString before = program_->Window().TextField(Field::LocalFolder)->text();
  // It starts as true, so a hook that never runs fails the check below.
  bool activeDuringDialog = true;
  seams_->dialogs.onShow = [&] { activeDuringDialog = program_->LiveSettings().Checked(Check::KestravaActive); };
  // The dialog gives the folder without its trailing separator.
  seams_->dialogs.AnswerNext(cancel ? QString() : QString::fromStdString(chosen).chopped(1));

  QTest::mouseClick(program_->Window().BrowseButton(), Qt::LeftButton);

  QCOMPARE(seams_->dialogs.folderTitles,
           QStringList{"Bitte geben Sie hier den Ordner an, der fortan auf Änderungen hin überwacht werden soll."});
  // Monitoring is off while the dialog is open and on again afterwards, in both the settings and
  // the checkbox, whether a folder was chosen or the dialog was cancelled.
  QVERIFY(!activeDuringDialog);
  QVERIFY(program_->LiveSettings().Checked(Check::KestravaActive));
  QVERIFY(program_->Window().CheckBox(Check::KestravaActive)->isChecked());
  QCOMPARE(program_->Window().TextField(Field::LocalFolder)->text(), cancel ? before : QString::fromStdString(chosen));
  const QStringList log = LogTexts(program_->LogFile());
  QCOMPARE(log.size(), 4);  // switched on by the start-up load, the start line, then the picker's two
  QCOMPARE(log[0], kActivated);
  // The second log line is not checked; only the first line and the picker's off/on pair are.
  QCOMPARE(log.mid(2), (QStringList{kDeactivated, kActivated}));
  QVERIFY(seams_->boxes.shown.isEmpty());
}

void GuiFormTest::tildeMeansTheHomeFolder() {
  StartProgram(false);
  QLineEdit* folder = program_->Window().TextField(Field::LocalFolder);

  TypeAndLeave(folder, QStringLiteral("~/web"));

  // "~" is expanded to the temporary home the program was built with, and a trailing slash is
  // added without any message.
  QCOMPARE(folder->text(), home_->Path() + "/web/");
  QCOMPARE(QString::fromStdString(program_->LiveSettings().Text(Field::LocalFolder)), home_->Path() + "/web/");
  QVERIFY(seams_->boxes.shown.isEmpty());
}

void GuiFormTest::pickerOpensAtTheLocalFolder_data() {
  QTest::addColumn<QString>("field");  // relative to the home; "~" as typed
  QTest::addColumn<QString>("start");  // relative to the home
  QTest::newRow("an existing folder") << "/web/"
                                      << "/web/";
  QTest::newRow("a missing folder: the home") << "/nirgends/"
                                              << "";
  QTest::newRow("typed with a tilde") << "~/web"
                                      << "/web/";
  QTest::newRow("empty: the home") << ""
                                   << "";
}

void GuiFormTest::pickerOpensAtTheLocalFolder() {
  QFETCH(QString, field);
  QFETCH(QString, start);
  StartProgram(false);
  const QString home = home_->Path();
  // Rows beginning with "/" are placed under the home; "~/web" and the empty text are set exactly
  // as given.
  const QString text = field.startsWith(QLatin1Char('/')) ? home + field : field;
  // The text is set through the settings rather than typed, so no tidying or folder check runs
  // before the picker opens.
  program_->LiveSettings().SetText(Field::LocalFolder, text.toStdString());
  // The dialog is cancelled; only the folder it opens at is checked here.
  seams_->dialogs.AnswerNext(QString());

  QTest::mouseClick(program_->Window().BrowseButton(), Qt::LeftButton);

  // Exactly one dialog opens. An existing folder is its start, "~" is expanded, and a missing or
  // empty folder falls back to the home.
  QCOMPARE(seams_->dialogs.folderStarts, QStringList{home + start});
}

// With monitoring on, ticking and unticking "no subfolders" must change only the setting. WaitIdle
// lets the engine finish any reaction before the log lines are counted again, and monitoring must
// still be on.
void GuiFormTest::subfolderBoxWritesNoLogLine() {
  StartProgram(true);
  const int lines = static_cast<int>(LogTexts(program_->LogFile()).size());
  QCheckBox* noSubDir = program_->Window().CheckBox(Check::NoSubDir);
  QTest::mouseClick(noSubDir, Qt::LeftButton);
  QVERIFY(program_->LiveSettings().Checked(Check::NoSubDir));
  QTest::mouseClick(noSubDir, Qt::LeftButton);
  QVERIFY(!program_->LiveSettings().Checked(Check::NoSubDir));
  program_->Engine().WaitIdle();
  QCOMPARE(LogTexts(program_->LogFile()).size(), lines);
  QVERIFY(program_->LiveSettings().Checked(Check::KestravaActive));
}

void GuiFormTest::textsSetByTheProgramShowTheirStart() {
  StartProgram(false);
  MainWindow& window = program_->Window();
  // Loaded: a long path shows its beginning, not its end.
  QLineEdit* folder = window.TextField(Field::LocalFolder);
  QVERIFY(!folder->text().isEmpty());
  // Every field the program filled at load has its cursor at 0, so a text wider than its field
  // shows its beginning; the failing text is printed.
  for (int i = 0; i < kFieldCount; ++i) {
    QLineEdit* field = window.TextField(static_cast<Field>(i));
    QVERIFY2(field->cursorPosition() == 0, qPrintable(field->text()));
  }

  // Typing keeps the cursor where the user types.
  folder->setFocus(Qt::MouseFocusReason);
  QTRY_VERIFY(folder->hasFocus());
  QTest::keyClick(folder, Qt::Key_End);
  QTest::keyClicks(folder, QStringLiteral("neu"));
  // processEvents lets the settings write the typed text back into the field; that write-back must
  // leave the cursor at the end, where the user is typing.
  QCoreApplication::processEvents();  // the settings' echo back to the field
  QVERIFY(folder->text().endsWith(QStringLiteral("neu")));
  QCOMPARE(folder->cursorPosition(), folder->text().size());

  // Tidied when left: the program's text, shown from its start.
  QLineEdit* remote = window.TextField(Field::RemoteDir);
  TypeAndLeave(remote, QStringLiteral("\\web\\docs\\"));
  QTRY_COMPARE(remote->text(), QStringLiteral("/web/docs"));
  // After tidying, the field shows the program's own text, which again starts at cursor position
  // 0.
  QCOMPARE(remote->cursorPosition(), 0);
}

void GuiFormTest::cutTextShowsWholeAsTooltip_data() {
  QTest::addColumn<QString>("widget");  // a field's object name, or "SBar" for the status line
  QTest::addColumn<bool>("longText");
  QTest::addColumn<bool>("tipShown");
  QTest::newRow("local folder, long") << "FtpTB4" << true << true;
  QTest::newRow("local folder, short") << "FtpTB4" << false << false;
  QTest::newRow("server name, long") << "FtpTB0" << true << true;
  // The password field gets the long text but must never reveal it in a tooltip.
  QTest::newRow("password, long: never shown") << "FtpTB3" << true << false;
  QTest::newRow("status line, long") << "SBar" << true << true;
  QTest::newRow("status line, short") << "SBar" << false << false;
}

void GuiFormTest::cutTextShowsWholeAsTooltip() {
  QFETCH(QString, widget);
  QFETCH(bool, longText);
  QFETCH(bool, tipShown);
  StartProgram(false);
  MainWindow& window = program_->Window();
  const QSize sizeBefore = window.size();
  const QString text = longText ? QStringLiteral(
                                      "/home/anna/Meine Webs/kunden/ein-sehr-langer-ordnername-fuer-das-"
                                      "archiv-zweitausendvierundzwanzig/unterordner/")
                                : QStringLiteral("/tmp/");
  QWidget* target = window.findChild<QWidget*>(widget);
  QVERIFY(target != nullptr);
  // The fields are line edits and the status line is a label; each is given the text directly.
  if (auto* edit = qobject_cast<QLineEdit*>(target)) {
    edit->setText(text);
  } else {
    qobject_cast<QLabel*>(target)->setText(text);
  }
  // Layout is applied first, then any earlier tooltip is hidden, so a visible tooltip afterwards
  // can only come from the help event below.
  QCoreApplication::processEvents();
  QToolTip::hideText();
  QTRY_VERIFY(!QToolTip::isVisible());

  const QPoint inside(5, target->height() / 2);
  // Sends the same tooltip event that hovering would send, 5 px from the left edge and halfway
  // down, directly to the widget.
  QHelpEvent help(QEvent::ToolTip, inside, target->mapToGlobal(inside));
  QCoreApplication::sendEvent(target, &help);

  if (tipShown) {
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), text);
  } else {
    // A short wait gives a wrongly shown tooltip time to appear before its absence is checked.
    QTest::qWait(50);
    QVERIFY(!QToolTip::isVisible());
  }
  // Nothing widens the window, however long the text.
  QCOMPARE(window.size(), sizeBefore);
}

void GuiFormTest::advancedSettingsDialog() {
  StartProgram(false);
  MainWindow& window = program_->Window();
  Settings& settings = program_->LiveSettings();
  // The first advanced option is flipped through the dialog, and "safe" remembers its value at
  // start.
  const char* key = AdvancedOptions()[0].key;
  const bool safe = settings.AdvancedFlag(key);

  // Cancel changes nothing; OK takes every control over; the button opens one dialog only.
  for (const bool ok : {false, true}) {
    // Two clicks in a row must still leave exactly one dialog.
    QTest::mouseClick(window.AdvancedButton(), Qt::LeftButton);
    QTest::mouseClick(window.AdvancedButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    const auto dialogs = window.findChildren<AdvancedDialog*>();
    QCOMPARE(dialogs.size(), 1);
    AdvancedDialog* dialog = dialogs.first();
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Erweiterte Einstellungen"));
    auto* box = qobject_cast<QCheckBox*>(dialog->Control(key));
    QVERIFY(box);
    QCOMPARE(box->isChecked(), safe);
    // The pass that uses Cancel runs first and must keep the value unchanged; the pass that uses
    // OK flips it. For example, safe=true becomes false after OK.
    box->click();
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QTest::mouseClick(buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel), Qt::LeftButton);
    // The dialog must be gone from the window's children, not merely hidden, before the next pass
    // opens a new one.
    QTRY_VERIFY(window.findChildren<AdvancedDialog*>().isEmpty());
    QCOMPARE(settings.AdvancedFlag(key), ok ? !safe : safe);
  }

  // Stored in its own section when the program ends.
  const std::string file = program_->Store().SettingsFile();
  program_->Shutdown();
  // The value is written as "0" or "1" under "Erweitert" at shutdown; with safe=true, the flipped
  // value is stored as "0".
  QCOMPARE(IniFile::Load(file).Read("Erweitert", key, ""), std::string(safe ? "0" : "1"));
}

QTEST_MAIN(GuiFormTest)
#include "gui_form_test.moc"
