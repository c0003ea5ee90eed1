// The toolbar's commands: profiles through the file dialog, the log, help and the about window.
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include "app/gui/about_window.h"
#include "app/gui/clickable_label.h"
#include "app/gui/help.h"
#include "app/gui/main_window.h"
#include "gui_test_support.h"
#include "settings/form_rules.h"
#include "settings/settings_store.h"

using namespace kestrava;
using namespace kestrava::test;

// Stands in for the desktop's viewer: records what the program asked it to open.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  // Each URL handed to QDesktopServices for the file scheme, in order; cleared in init so every
  // test starts with none.
  QList<QUrl> opened;
 public slots:
  // Must be a slot because setUrlHandler invokes it by the name 'open'.
  void open(const QUrl& url) { opened.append(url); }
};

class GuiCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();
  void profileSavedAndLoadedThroughTheDialog();
  void newSettingsResetsTheFieldsFirst();
  void wrongExtensionShowsMessageAndDialogAgain();
  void proposedNameAlwaysGetsTheExtension_data();
  void proposedNameAlwaysGetsTheExtension();
  void cancelChangesNothing();
  void logShowAndDelete();
  void helpFileOrder_data();
  void helpFileOrder();
  void helpFromTheToolbar();
  void aboutWindow();

 private:
  void Start();
  // Triggers the toolbar action directly instead of clicking it; as used here, 1 is new settings,
  // 2 load, 3 save, 5 show log, 6 delete log, 8 help and 9 about.
  void Click(int toolbarIndex) { program_->Window().ToolbarEntry(toolbarIndex)->trigger(); }
  QString AppFolder() const { return QString::fromStdString(home_->AppFolder()); }

  // Lives for the whole test case because initTestCase registers it as the handler for file URLs.
  UrlRecorder viewer_;
  // Recreated in init for each test function; program_ is made only when a test calls Start.
  std::unique_ptr<TestHome> home_;
  std::unique_ptr<ProgramSeams> seams_;
  std::unique_ptr<DesktopProgram> program_;
};

// Redirects file URLs to viewer_ for the whole run, so opening the log or the help page records
// the URL instead of starting a real viewer.
void GuiCommandsTest::initTestCase() { QDesktopServices::setUrlHandler(QStringLiteral("file"), &viewer_, "open"); }

void GuiCommandsTest::cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

void GuiCommandsTest::init() {
  viewer_.opened.clear();
  home_ = std::make_unique<TestHome>();
  seams_ = std::make_unique<ProgramSeams>();
}

// Released in reverse order of creation, so the program goes before the seams and home it was made
// from.
void GuiCommandsTest::cleanup() {
  program_.reset();
  seams_.reset();
  home_.reset();
}

// Kept out of init so that a test can script answers or prepare files before the program exists;
// the empty argument starts without a profile path.
void GuiCommandsTest::Start() {
  program_ = MakeProgram(*home_, *seams_);
  program_->Startup("");
}

void GuiCommandsTest::profileSavedAndLoadedThroughTheDialog() {
  Start();
  MainWindow& window = program_->Window();
  const QString profiles = QString::fromStdString(home_->MakeFolder("profile"));
  window.TextField(Field::ServerName)->setText("ftp.kunde.test");

  // The dialog seam answers the next file request with this path, so the save runs without user
  // input.
  seams_->dialogs.AnswerNext(profiles + "kunde.FtpKV");
  Click(3);
  QCOMPARE(seams_->dialogs.asked.size(), 1);
  const auto save = seams_->dialogs.asked[0];
  QVERIFY(save.save);
  QCOMPARE(save.request.title, QStringLiteral("FTP-Kestrava: FTP-Einstellungen speichern"));
  QCOMPARE(save.request.folder, AppFolder());
  QCOMPARE(save.request.proposedName, QStringLiteral("FTP-Kestrava.FtpKV"));
  QCOMPARE(save.request.filter, QStringLiteral("FTP-Kestrava-Dateien (*.FtpKV)"));
  QCOMPARE(save.request.defaultSuffix, QStringLiteral("FtpKV"));
  QVERIFY(QFile::exists(profiles + "kunde.FtpKV"));
  // The title shows the profile's base name, without folder or extension.
  QCOMPARE(window.windowTitle(), QStringLiteral("FTP-Kestrava - [kunde]"));
  QCOMPARE(program_->Store().SettingsFile(), (profiles + "kunde.FtpKV").toStdString());

  // Edits after the save are lost when the profile is loaded again.
  window.TextField(Field::ServerName)->setText("ftp.anders.test");
  seams_->dialogs.AnswerNext(profiles + "kunde.FtpKV");
  Click(2);
  QCOMPARE(seams_->dialogs.asked.size(), 2);
  const auto load = seams_->dialogs.asked[1];
  QVERIFY(!load.save);
  QCOMPARE(load.request.title, QStringLiteral("FTP-Kestrava: FTP-Einstellungen laden"));
  QCOMPARE(load.request.folder, AppFolder());  // set on first use, then kept
  // The load dialog proposes the full path of the current profile rather than the bare name that
  // the save dialog proposes.
  QCOMPARE(load.request.proposedName, profiles + "kunde.FtpKV");
  QCOMPARE(window.TextField(Field::ServerName)->text(), QStringLiteral("ftp.kunde.test"));
  QCOMPARE(window.windowTitle(), QStringLiteral("FTP-Kestrava - [kunde]"));
  QVERIFY(seams_->boxes.shown.isEmpty());
}

void GuiCommandsTest::newSettingsResetsTheFieldsFirst() {
  Start();
  MainWindow& window = program_->Window();
  window.TextField(Field::ServerName)->setText("ftp.alt.test");
  window.TextField(Field::RemoteDir)->setText("/alt");
  QString serverWhileDialogOpen;
  // onShow runs while the dialog is up, so capturing the field at that moment proves the reset
  // happens before the file name is asked for, not after.
  seams_->dialogs.onShow = [&] { serverWhileDialogOpen = window.TextField(Field::ServerName)->text(); };
  const QString target = QString::fromStdString(home_->MakeFolder("profile")) + "neu.FtpKV";
  seams_->dialogs.AnswerNext(target);

  Click(1);

  const QString defaultServer = QString::fromStdString(FieldDefault(0));
  QCOMPARE(serverWhileDialogOpen, defaultServer);
  // The proposal is built from the reset server field, that is, the default server plus the
  // extension.
  QCOMPARE(seams_->dialogs.asked[0].request.proposedName, defaultServer + ".FtpKV");
  QCOMPARE(window.TextField(Field::RemoteDir)->text(), QString::fromStdString(FieldDefault(1)));
  QVERIFY(QFile::exists(target));
  QCOMPARE(window.windowTitle(), QStringLiteral("FTP-Kestrava - [neu]"));
}

void GuiCommandsTest::wrongExtensionShowsMessageAndDialogAgain() {
  Start();
  const QString folder = QString::fromStdString(home_->MakeFolder("profile"));
  // Three queued answers: the first two are refused for their ending, and the third is accepted
  // because the extension test ignores letter case.
  seams_->dialogs.AnswerNext(folder + "kunde.txt");
  seams_->dialogs.AnswerNext(folder + "kunde.doc");
  seams_->dialogs.AnswerNext(folder + "kunde.FTPKV");

  Click(3);

  QCOMPARE(seams_->dialogs.asked.size(), 3);
  // Each reopened dialog proposes the name just refused, so the user can correct it.
  QCOMPARE(seams_->dialogs.asked[1].request.proposedName, folder + "kunde.txt");
  QCOMPARE(seams_->dialogs.asked[2].request.proposedName, folder + "kunde.doc");
  QCOMPARE(seams_->boxes.shown.size(), 2);
  for (const auto& box : seams_->boxes.shown) {
    QCOMPARE(box.kind, ShownBox::Information);
    QCOMPARE(box.text, QStringLiteral("Es sind nur FTP-Kestrava-Dateien mit der Endung .FtpKV zugelassen."));
  }
  QVERIFY(!QFile::exists(folder + "kunde.txt"));
  QVERIFY(QFile::exists(folder + "kunde.FTPKV"));
  QCOMPARE(program_->Window().windowTitle(), QStringLiteral("FTP-Kestrava - [kunde]"));
}

void GuiCommandsTest::proposedNameAlwaysGetsTheExtension_data() {
  QTest::addColumn<QString>("profile");  // the current profile's name
  QTest::addColumn<QString>("proposed");
  // Each row gives the current profile's name and the name the save dialog must propose; the
  // extension is appended even when the name already contains a point.
  QTest::newRow("a server name") << "ftp.ihr-server.de"
                                 << "ftp.ihr-server.de.FtpKV";
  QTest::newRow("ending in a known file type") << "kunde.org"
                                               << "kunde.org.FtpKV";
  QTest::newRow("no point at all") << "kunde"
                                   << "kunde.FtpKV";
}

void GuiCommandsTest::proposedNameAlwaysGetsTheExtension() {
  QFETCH(QString, profile);
  QFETCH(QString, proposed);
  Start();
  // Makes the row's name the current profile without going through the dialog.
  program_->Store().SetSettingsFile((AppFolder() + profile + ".FtpKV").toStdString());
  seams_->dialogs.AnswerNext(AppFolder() + proposed);  // the proposal accepted as it stands
  // A name the user types with another ending is refused with the usual message.
  seams_->dialogs.AnswerNext(AppFolder() + "kunde.org");
  // An empty answer ends the second save as a cancel, which is why the dialog is asked three times
  // but only one box is shown.
  seams_->dialogs.AnswerNext(QString());

  Click(3);  // proposes the current profile's name
  Click(3);

  QCOMPARE(seams_->dialogs.asked[0].request.proposedName, proposed);
  QVERIFY(QFile::exists(AppFolder() + proposed));
  QCOMPARE(seams_->dialogs.asked.size(), 3);
  QCOMPARE(seams_->boxes.shown.size(), 1);
  QCOMPARE(seams_->boxes.shown[0].text,
           QStringLiteral("Es sind nur FTP-Kestrava-Dateien mit der Endung .FtpKV zugelassen."));
  QVERIFY(!QFile::exists(AppFolder() + "kunde.org"));
}

void GuiCommandsTest::cancelChangesNothing() {
  Start();
  const std::string before = program_->Store().SettingsFile();
  Click(2);  // no scripted answer: cancelled
  Click(3);
  QCOMPARE(seams_->dialogs.asked.size(), 2);
  QCOMPARE(program_->Store().SettingsFile(), before);
  QCOMPARE(program_->Window().windowTitle(), QStringLiteral("FTP-Kestrava - [FTP-Kestrava]"));
  QVERIFY(seams_->boxes.shown.isEmpty());
}

void GuiCommandsTest::logShowAndDelete() {
  Start();
  const QString log = QString::fromStdString(program_->LogFile());
  QVERIFY(QFile::exists(log));  // the start line

  Click(5);
  // Show log hands the file to the desktop, and viewer_ catches it as exactly one URL.
  QCOMPARE(viewer_.opened, QList<QUrl>{QUrl::fromLocalFile(log)});

  // Scripts 'no' for the confirmation, so the first delete must leave the file in place.
  seams_->boxes.AnswerNext(false);
  Click(6);
  QCOMPARE(seams_->boxes.shown.size(), 1);
  QCOMPARE(seams_->boxes.shown[0].kind, ShownBox::Question);
  QCOMPARE(seams_->boxes.shown[0].text, QStringLiteral("Soll die Protokolldatei wirklich gelöscht werden?"));
  QVERIFY(seams_->boxes.shown[0].yesIsDefault);
  QVERIFY(QFile::exists(log));

  seams_->boxes.AnswerNext(true);
  Click(6);
  QCOMPARE(seams_->boxes.shown.size(), 2);
  QVERIFY(!QFile::exists(log));

  // No log until the next line: both commands say so instead.
  Click(5);
  Click(6);
  // Two more boxes, one per command, bring the total to four; indices 2 and 3 are the ones checked
  // below.
  QCOMPARE(seams_->boxes.shown.size(), 4);
  for (int i : {2, 3}) {
    QCOMPARE(seams_->boxes.shown[i].kind, ShownBox::Information);
    QCOMPARE(seams_->boxes.shown[i].text, QStringLiteral("Zur Zeit liegen noch keine Protokolldaten vor."));
  }
  // The viewer still holds only the URL from the first show, so the missing log is never opened.
  QCOMPARE(viewer_.opened.size(), 1);
}

void GuiCommandsTest::helpFileOrder_data() {
  // Each entry is a folder prefix plus a path relative to that folder; a trailing slash makes the
  // entry a folder instead of a file, and the row names state the order the search must follow.
  QTest::addColumn<QStringList>("present");  // "1:" first folder, "2:" second folder
  QTest::addColumn<QString>("expected");
  QTest::newRow("index.htm before hilfe/hilfe.htm") << QStringList{"1:index.htm", "1:hilfe/hilfe.htm"} << "1:index.htm";
  QTest::newRow("only hilfe/index.html") << QStringList{"1:hilfe/index.html"} << "1:hilfe/index.html";
  QTest::newRow("htm before html") << QStringList{"1:index.html", "1:index.htm"} << "1:index.htm";
  QTest::newRow("index before hilfe") << QStringList{"1:hilfe.htm", "1:index.html"} << "1:index.html";
  QTest::newRow("top level before subfolder") << QStringList{"1:hilfe/index.htm", "1:hilfe.html"} << "1:hilfe.html";
  QTest::newRow("all of the first folder before the second")
      << QStringList{"2:index.htm", "1:hilfe/hilfe.html"} << "1:hilfe/hilfe.html";
  QTest::newRow("installed folder when the first has none")
      << QStringList{"2:hilfe/index.html"} << "2:hilfe/index.html";
  QTest::newRow("a folder named like a page does not count")
      << QStringList{"1:index.htm/", "1:hilfe.htm"} << "1:hilfe.htm";
  // No candidate anywhere, so FindHelpFile must return an empty path.
  QTest::newRow("none") << QStringList{} << "";
}

void GuiCommandsTest::helpFileOrder() {
  QFETCH(QStringList, present);
  QFETCH(QString, expected);
  // The search gets the app folder first, then the data folder, and needs no program, so Start is
  // not called.
  const std::vector<std::string> folders = {home_->AppFolder(), home_->DataFolder()};
  const auto resolve = [&](const QString& entry) {
    // mid(2) drops the two-character prefix; any entry not starting with '1:' goes to the second
    // folder.
    return QString::fromStdString(folders[entry.startsWith("1:") ? 0 : 1]) + entry.mid(2);
  };
  for (const QString& entry : present) {
    const QString path = resolve(entry);
    if (path.endsWith('/')) {
      QVERIFY(QDir().mkpath(path));
      continue;
    }
    // Creates the parent folders for entries under hilfe/, then an empty file, since only which
    // files exist varies between rows.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
  }
  // QString treats null and empty as equal, so the 'none' row needs no special result.
  QCOMPARE(QString::fromStdString(FindHelpFile(folders)), expected.isEmpty() ? QString() : resolve(expected));
}

void GuiCommandsTest::helpFromTheToolbar() {
  Start();
  // With no help page in either folder, the command shows an information box and opens nothing.
  Click(8);
  QCOMPARE(seams_->boxes.shown.size(), 1);
  QCOMPARE(seams_->boxes.shown[0].kind, ShownBox::Information);
  QCOMPARE(seams_->boxes.shown[0].text, QStringLiteral("Die Online-Hilfe konnte leider nicht gefunden werden ..."));
  QVERIFY(viewer_.opened.isEmpty());

  // The page we ship, installed in the data folder.
  const QString page = QString::fromStdString(home_->DataFolder()) + "hilfe/index.html";
  QVERIFY(QDir().mkpath(QFileInfo(page).path()));
  // Uses the real page from the source tree, so the test also fails if that file is missing from
  // the sources.
  QVERIFY(QFile::copy(QStringLiteral(KESTRAVA_SOURCE_DIR "/data/hilfe/index.html"), page));
  Click(8);
  QCOMPARE(viewer_.opened, QList<QUrl>{QUrl::fromLocalFile(page)});
  QCOMPARE(seams_->boxes.shown.size(), 1);

  // The banner pictures lead to the same page.
  QTest::mouseClick(program_->Window().Banner(3), Qt::LeftButton);
  QCOMPARE(viewer_.opened.size(), 2);
  QCOMPARE(viewer_.opened.last(), QUrl::fromLocalFile(page));
}

void GuiCommandsTest::aboutWindow() {
  Start();
  // No about window exists until the command is first used.
  QVERIFY(!program_->About());
  Click(9);
  AboutWindow* about = program_->About();
  QVERIFY(about);
  QVERIFY(about->isVisible());
  QVERIFY(!about->isModal());
  // The name line equals the program name followed by what VersionText(0) gives for version 1.5.0.
  QCOMPARE(about->findChild<QLabel*>("AboutName")->text(), QStringLiteral("FTP-Kestrava (V1.5.0)"));
  QCOMPARE(about->findChild<QLabel*>("AboutLine")->text(), QStringLiteral("Sofortige, automatische FTP-Uploads"));
  QVERIFY(!about->findChild<QLabel*>("AboutPicture")->pixmap().isNull());
  // The main window stays usable meanwhile.
  QVERIFY(program_->Window().isEnabled());
  QTest::mouseClick(about->findChild<QPushButton*>("AboutClose"), Qt::LeftButton);
  QVERIFY(!about->isVisible());
  QVERIFY(program_->Window().isVisible());
}

QTEST_MAIN(GuiCommandsTest)
#include "gui_commands_test.moc"
