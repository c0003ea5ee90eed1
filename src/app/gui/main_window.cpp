/*
 * Builds the main window's widgets: a fixed toolbar, a column of clickable banner images, the
 * "Konfiguration" group box with its grid of captioned rows, and a one-line status bar. The
 * constructor calls BuildToolbar, BuildBanners and BuildFrame, and only then gives every text
 * field and the status label to CutTextTips, so fields_ must be filled before that loop runs. A
 * toolbar action reports only its 1-based position through toolbarClicked. The close box becomes
 * closeBoxPressed unless SetProgramEnding(true) came first. The header's accessors hand out the
 * widgets so they can be wired up elsewhere.
 */
#include "app/gui/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/gui/clickable_label.h"
#include "app/gui/cut_text_tips.h"
#include "app/gui/icons.h"
#include "settings/profiles.h"

namespace kestrava {
namespace {

// One toolbar action; a gap between two neighbouring indices becomes separators in BuildToolbar.
struct ToolbarButton {
  int index;  // 1-based position from the left
  const char* icon;
  const char* tooltip;
};

// The nine buttons; positions 4, 7 and 11 are separators.
constexpr ToolbarButton kButtons[] = {
    {1, "new", "Neue Überwachungseinstellungen beginnen"},
    {2, "open", "Vorhandene FTP-Definition laden"},
    {3, "save", "Aktuelle Einstellungen sichern unter ..."},
    {5, "log_show", "Protokoll anzeigen"},
    {6, "log_delete", "Protokoll löschen"},
    {8, "help", "Hilfe"},
    {9, "info", "Info"},
    {10, "exit", "Programm beenden"},
    {12, "hide", "Dialog ausblenden"},
};

// Shared by the "Nur 1 Ebene" caption and its check box, so hovering either one shows the same
// hint.
const char* const kSubDirTooltip = "Unterverzeichnisse ausschliessen";
// The server field also chooses the protocol; the four forms it accepts.
const char* const kServerTooltip =
    "server.de – FTP (unverschlüsselt)\n"
    "ftpes://server.de – FTP mit TLS (explizit, AUTH TLS)\n"
    "ftps://server.de – FTP mit TLS (implizit, Port 990)\n"
    "sftp://server.de – SFTP über SSH (Port 22)\n"
    "Ein anderer Port folgt nach \":\", z. B. sftp://server.de:2222";

// Decoded as UTF-8 because the captions contain umlauts.
QLabel* Caption(const char* text, QWidget* parent) { return new QLabel(QString::fromUtf8(text), parent); }

// addRow tests for the fixed horizontal policy set here: such a control gets stretch 0 and a
// trailing stretch, so the check box stays small at the left.
QCheckBox* CaptionlessCheckBox(QWidget* parent) {
  auto* box = new QCheckBox(parent);
  box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return box;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QString::fromUtf8(kProgramName));
  setWindowIcon(StateIcon(1));
  BuildToolbar();

  auto* central = new QWidget(this);
  auto* columns = new QHBoxLayout(central);
  columns->setContentsMargins(4, 2, 4, 2);
  columns->setSpacing(6);
  columns->addWidget(BuildBanners());
  // Stretch 1 gives all extra width to the frame; the banner column keeps its natural width.
  columns->addWidget(BuildFrame(), 1);
  setCentralWidget(central);

  // One line of text, the last transfer; a label so that hovering the toolbar does not clear it.
  statusText_ = new QLabel(this);
  statusText_->setObjectName(QStringLiteral("SBar"));
  // A long line is cut at the window's edge instead of widening the window; its tooltip shows it whole.
  statusText_->setSizePolicy(QSizePolicy::Ignored, statusText_->sizePolicy().verticalPolicy());
  // Stretch 1 lets the label span the whole status bar.
  statusBar()->addWidget(statusText_, 1);
  statusBar()->setSizeGripEnabled(false);

  // Runs after BuildFrame, because fields_ is still all null before it.
  auto* tips = new CutTextTips(this);
  for (QLineEdit* field : fields_) tips->Watch(field);
  tips->Watch(statusText_);

  // 9465 x 5685 twips of client area: about 631 x 379 pixels at 96 dpi.
  resize(631, 379);
}

// Walks kButtons with next counting the slots already filled, and inserts separators until next +
// 1 reaches the button's index. For example, after "save" next is 3; for index 5 a separator fills
// slot 3 (position 4), then the action takes slot 4. Indices must rise and stay within
// kToolbarEntries, or toolbarEntries_ is overrun. After index 12 all twelve slots are filled.
void MainWindow::BuildToolbar() {
  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName(QStringLiteral("Toolbar1"));
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  toolbar_->setIconSize(QSize(16, 16));
  toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // Right-clicking the toolbar then offers no menu for hiding it.
  toolbar_->setContextMenuPolicy(Qt::PreventContextMenu);
  addToolBar(Qt::TopToolBarArea, toolbar_);
  int next = 0;
  for (const auto& button : kButtons) {
    while (next + 1 < button.index) toolbarEntries_[next++] = toolbar_->addSeparator();
    // The action has an icon only; the tooltip is its sole label.
    QAction* action = toolbar_->addAction(SvgIcon(QString::fromLatin1(button.icon)), QString());
    action->setToolTip(QString::fromUtf8(button.tooltip));
    const int index = button.index;
    // The signal carries the position with separators counted, so 5 means "Protokoll anzeigen" and
    // 4 never comes.
    connect(action, &QAction::triggered, this, [this, index] { emit toolbarClicked(index); });
    toolbarEntries_[next++] = action;
  }
}

// Returns null outside 1..12; positions 4, 7 and 11 give separator actions.
QAction* MainWindow::ToolbarEntry(int index) const {
  if (index < 1 || index > kToolbarEntries) return nullptr;
  return toolbarEntries_[index - 1];
}

// The numbers follow the object names, not the screen order: Image3 is the top banner.
ClickableLabel* MainWindow::Banner(int imageNumber) const {
  switch (imageNumber) {
    case 1:
      return image1_;
    case 2:
      return image2_;
    case 3:
      return image3_;
    default:
      return nullptr;
  }
}

QWidget* MainWindow::BuildBanners() {
  auto* column = new QWidget(this);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 4, 0, 0);
  layout->setSpacing(6);
  // Each label is fixed to its pixmap size, so the layout never scales the picture.
  const auto makeBanner = [column](const char* name, const char* picture, QSize size) {
    auto* label = new ClickableLabel(column);
    label->setObjectName(QString::fromLatin1(name));
    label->setPixmap(SvgPixmap(QString::fromLatin1(picture), size));
    label->setFixedSize(size);
    label->setCursor(Qt::PointingHandCursor);
    return label;
  };
  // Creation order and addWidget order match, so Image3 sits on top, then Image1, then Image2.
  image3_ = makeBanner("Image3", "banner_tall", QSize(110, 230));
  image1_ = makeBanner("Image1", "banner_low", QSize(110, 64));
  image2_ = makeBanner("Image2", "banner_small", QSize(60, 18));
  layout->addWidget(image3_);
  layout->addWidget(image1_);
  layout->addWidget(image2_);
  // The trailing stretch takes any extra height and keeps the banners at the top.
  layout->addStretch(1);
  return column;
}

QGroupBox* MainWindow::BuildFrame() {
  frame_ = new QGroupBox(QStringLiteral("Konfiguration"), this);
  frame_->setObjectName(QStringLiteral("Frame1"));
  auto* grid = new QGridLayout(frame_);
  grid->setContentsMargins(8, 4, 8, 4);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(2);
  // Only the control column widens; the captions keep their width.
  grid->setColumnStretch(1, 1);

  // Object names FtpTB0, FtpTB1, … follow the Field index, since fields_ is indexed by
  // static_cast<int>(Field).
  for (int i = 0; i < kFieldCount; ++i) {
    fields_[i] = new QLineEdit(frame_);
    fields_[i]->setObjectName(QStringLiteral("FtpTB%1").arg(i));
  }
  fields_[static_cast<int>(Field::Password)]->setEchoMode(QLineEdit::Password);
  // One "*" per character, whatever the style would draw.
  fields_[static_cast<int>(Field::Password)]->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
  for (int i = 0; i < kCheckCount; ++i) checks_[i] = CaptionlessCheckBox(frame_);
  // Names are given by position, so their order has to match the Check enum's.
  const char* checkNames[kCheckCount] = {"PassivFtpChk",  "NoSubDirChk",      "KestravaActiveChk", "IgnoreErrorsChk",
                                         "PlaySoundsChk", "ConfirmDeleteChk", "AutoStartChk"};
  for (int i = 0; i < kCheckCount; ++i) checks_[i]->setObjectName(QString::fromLatin1(checkNames[i]));
  choices_[static_cast<int>(Choice::Interval)] = new QComboBox(frame_);
  choices_[static_cast<int>(Choice::Interval)]->setObjectName(QStringLiteral("IntervallList"));
  choices_[static_cast<int>(Choice::Case)] = new QComboBox(frame_);
  choices_[static_cast<int>(Choice::Case)]->setObjectName(QStringLiteral("ULcaseList"));
  browse_ = new QToolButton(frame_);
  browse_->setObjectName(QStringLiteral("Command1_5"));
  browse_->setIcon(SvgIcon(QStringLiteral("browse")));
  browse_->setIconSize(QSize(16, 16));

  // Shared by reference with addRow, which uses it as the grid row and advances it once per call.
  int row = 0;
  // A row: caption on the left, then its control and an optional second pair further right.
  const auto addRow = [&](const char* caption, QWidget* control, QWidget* extra = nullptr,
                          const char* secondCaption = nullptr, QWidget* secondControl = nullptr) {
    QLabel* label = Caption(caption, frame_);
    label->setBuddy(control);
    grid->addWidget(label, row, 0);
    auto* line = new QHBoxLayout;
    line->setSpacing(4);
    // Stretch 1 lets a text field fill the line; a fixed-size control gets 0.
    line->addWidget(control, control->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed ? 0 : 1);
    if (extra) line->addWidget(extra);
    QLabel* second = nullptr;
    // A check box keeps to the left; the second pair, if any, goes to the right end.
    if (control->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed) line->addStretch(1);
    // Only when a second caption is given is a right-hand pair added. Its caption is returned for
    // a tooltip; otherwise the result is null.
    if (secondCaption) {
      second = Caption(secondCaption, frame_);
      second->setBuddy(secondControl);
      line->addSpacing(8);
      line->addWidget(second);
      line->addWidget(secondControl);
    }
    grid->addLayout(line, row, 1);
    ++row;
    return second;
  };

  addRow("Name des FTP-Servers: ", TextField(Field::ServerName), nullptr, "Passives FTP: ", CheckBox(Check::PassivFtp));
  addRow("FTP-Benutzername: ", TextField(Field::UserName));
  addRow("FTP-Passwort: ", TextField(Field::Password));
  // The browse button is the extra widget, placed between the field and the second pair.
  QLabel* subDirCaption = addRow("Lokales Verzeichnis: ", TextField(Field::LocalFolder), browse_,
                                 "Nur 1 Ebene: ", CheckBox(Check::NoSubDir));
  TextField(Field::ServerName)->setToolTip(QString::fromUtf8(kServerTooltip));
  subDirCaption->setToolTip(QString::fromUtf8(kSubDirTooltip));
  CheckBox(Check::NoSubDir)->setToolTip(QString::fromUtf8(kSubDirTooltip));
  addRow("FTP-Verzeichnis: ", TextField(Field::RemoteDir));
  addRow("Textdateitypen: ", TextField(Field::TextTypes));
  addRow("Binärdateitypen: ", TextField(Field::BinaryTypes));
  addRow("Zu ignorierende Muster: ", TextField(Field::IgnorePatterns));
  addRow("Kestrava aktiv: ", CheckBox(Check::KestravaActive), nullptr,
         "Dateinamen wandeln: ", ChoiceList(Choice::Case));
  addRow("Fehler ignorieren: ", CheckBox(Check::IgnoreErrors), nullptr,
         "Upload-Intervall: ", ChoiceList(Choice::Interval));
  addRow("Sounds abspielen: ", CheckBox(Check::PlaySounds), nullptr,
         "Löschen von Dateien auf FTP-Server bestätigen: ", CheckBox(Check::ConfirmDelete));
  addRow("Autostart aktiv: ", CheckBox(Check::AutoStart));
  // The options beyond the form sit in a dialog of their own, reached from the form's last row.
  advanced_ = new QPushButton(QStringLiteral("Erweiterte Einstellungen …"), frame_);
  advanced_->setObjectName(QStringLiteral("AdvancedButton"));
  // Appends the button to the Autostart row, after its trailing stretch, so it sits at the right
  // end. The cast holds only because addRow always puts a QHBoxLayout in column 1.
  static_cast<QHBoxLayout*>(grid->itemAtPosition(row - 1, 1)->layout())->addWidget(advanced_);
  // The empty row below the last one takes the spare height and keeps the rows packed at the top.
  grid->setRowStretch(row, 1);

  // Tab order follows the rows from top to bottom.
  QWidget* order[] = {TextField(Field::ServerName),
                      CheckBox(Check::PassivFtp),
                      TextField(Field::UserName),
                      TextField(Field::Password),
                      TextField(Field::LocalFolder),
                      browse_,
                      CheckBox(Check::NoSubDir),
                      TextField(Field::RemoteDir),
                      TextField(Field::TextTypes),
                      TextField(Field::BinaryTypes),
                      TextField(Field::IgnorePatterns),
                      CheckBox(Check::KestravaActive),
                      ChoiceList(Choice::Case),
                      CheckBox(Check::IgnoreErrors),
                      ChoiceList(Choice::Interval),
                      CheckBox(Check::PlaySounds),
                      CheckBox(Check::ConfirmDelete),
                      CheckBox(Check::AutoStart),
                      advanced_};
  // Links each of the 19 widgets to the next one, 18 links in all; a new control has to go into
  // this array to join the chain.
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  return frame_;
}

// ending_ comes only from SetProgramEnding. While it is false, every close request is refused,
// whether it comes from the close box or elsewhere.
void MainWindow::closeEvent(QCloseEvent* event) {
  if (ending_) {
    event->accept();
    return;
  }
  // The close box only puts the program away; it goes on in the tray.
  event->ignore();
  emit closeBoxPressed();
}

}  // namespace kestrava
