#include "app/gui/settings_form.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QThread>
#include <QToolButton>

#include "app/gui/advanced_dialog.h"
#include "app/gui/file_dialogs.h"
#include "app/gui/gui_thread.h"
#include "app/gui/main_window.h"
#include "app/gui/message_boxes.h"
#include "settings/form_rules.h"
#include "util/file_checks.h"
#include "util/paths.h"
#include "util/text.h"

namespace kestrava {
namespace {

// The fields that are tidied when left; the others keep what the user typed.
constexpr Field kTidiedFields[] = {Field::ServerName, Field::RemoteDir, Field::LocalFolder, Field::TextTypes};

}  // namespace

SettingsForm::SettingsForm(Parts parts) : parts_(std::move(parts)) {
  for (Field field : kTidiedFields) parts_.window.TextField(field)->installEventFilter(this);
  connect(parts_.window.BrowseButton(), &QToolButton::clicked, this, [this] { PickLocalFolder(); });
  connect(parts_.window.AdvancedButton(), &QPushButton::clicked, this, [this] { OpenAdvancedSettings(); });
  subscription_ = parts_.settings.Subscribe([this](const SettingsChange& change) { OnSettingsChange(change); });
}

SettingsForm::~SettingsForm() { parts_.settings.Unsubscribe(subscription_); }

void SettingsForm::OpenAdvancedSettings() {
  if (!advancedDialog_) {
    auto* dialog = new AdvancedDialog(parts_.settings, &parts_.window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    advancedDialog_ = dialog;
    dialog->open();
  }
  advancedDialog_->raise();
  advancedDialog_->activateWindow();
}

void SettingsForm::OnSettingsChange(const SettingsChange& change) {
  if (!startupComplete_) return;
  if (change.kind == SettingsChange::Kind::Text && change.index == static_cast<int>(Field::LocalFolder)) {
    localFolderEdited_ = true;
  } else if (change.kind == SettingsChange::Kind::Check && change.index == static_cast<int>(Check::KestravaActive)) {
    // After start-up the switch only moves while the window is visible; the focus follows it.
    MainWindow& window = parts_.window;
    parts_.gui.Post([&window] { window.CheckBox(Check::KestravaActive)->setFocus(Qt::OtherFocusReason); });
  }
}

bool SettingsForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    // Only a move to another control of the window counts, not a box or menu taking the focus.
    const bool toOtherControl =
        reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason;
    if (toOtherControl) {
      for (Field field : kTidiedFields) {
        if (watched == parts_.window.TextField(field)) FtpTB_Validate(field);
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

void SettingsForm::FtpTB_Validate(Field field) {
  Settings& settings = parts_.settings;
  const std::string text = settings.Text(field);
  switch (field) {
    case Field::ServerName:
      settings.SetText(field, TidyServerName(text));
      break;
    case Field::RemoteDir:
      settings.SetText(field, TidyRemoteDir(text));
      break;
    case Field::TextTypes:
      settings.SetText(field, TidyTextTypes(text));
      break;
    case Field::LocalFolder: {
      if (!localFolderEdited_) return;
      localFolderEdited_ = false;
      const std::string tidy = TidyLocalFolder(text);
      // Writing a tidier text is itself an edit, so leaving the field again checks once more.
      settings.SetText(field, tidy);
      if (!FolderExists(tidy)) {
        parts_.boxes.Error(QString::fromUtf8(kFolderNotFound));
        QLineEdit* edit = parts_.window.TextField(Field::LocalFolder);
        // Queued: the focus is still moving away while this runs.
        QMetaObject::invokeMethod(
            edit, [edit] { edit->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
      }
      break;
    }
    default:
      break;
  }
}

void SettingsForm::PickLocalFolder() {
  if (picking_) return;
  picking_ = true;
  const QScopeGuard donePicking([this] { picking_ = false; });
  // A running poll finishes first; the window stays responsive meanwhile.
  while (parts_.pollRunning && parts_.pollRunning()) {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    if (parts_.gui.ShuttingDown()) return;  // the program ends meanwhile
    QThread::msleep(10);
  }
  Settings& settings = parts_.settings;
  const bool wasActive = settings.Checked(Check::KestravaActive);
  settings.SetChecked(Check::KestravaActive, false);
  // The picker starts where the field points, so a neighbouring folder is one click away.
  const std::string typed = settings.Text(Field::LocalFolder);
  const std::string current = TrimBlanks(typed).empty() ? std::string() : TidyLocalFolder(typed);
  const std::string start = !current.empty() && FolderExists(current) ? current : HomeFolder();
  const QString folder =
      parts_.dialogs.ExistingFolder(QString::fromUtf8(kPickFolderPrompt), QString::fromStdString(start));
  if (!folder.isEmpty()) settings.SetText(Field::LocalFolder, WithTrailingSeparator(folder.toStdString()));
  settings.SetChecked(Check::KestravaActive, wasActive);
}

}  // namespace kestrava
