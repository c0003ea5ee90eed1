/*
 * Runs the toolbar's new, load and save-as commands through one file-dialog loop, then points
 * SettingsStore at the chosen file and has it load or save. The dialog opens on the application
 * folder, and the last name the user chose is kept between calls, so each dialog reopens on that
 * name. Cancelling returns before the store is touched.
 */
#include "app/gui/profile_commands.h"

#include "app/gui/file_dialogs.h"
#include "app/gui/message_boxes.h"
#include "settings/profiles.h"
#include "settings/settings.h"
#include "settings/settings_store.h"

namespace kestrava {

ProfileCommands::ProfileCommands(SettingsStore& store, const Settings& settings, FileDialogs& dialogs,
                                 MessageBoxes& boxes, std::string appFolder)
    : store_(store), settings_(settings), dialogs_(dialogs), boxes_(boxes), appFolder_(std::move(appFolder)) {}

// mode goes unchanged to LoadSaveSettings, so 1 loads and 0 saves there as well.
void ProfileCommands::SaveLoadFtpDefsViaDialog(int mode, int newSettings) {
  const bool load = mode == 1;
  FileDialogRequest request;
  request.title = QString::fromUtf8(kProgramName) + QStringLiteral(": FTP-Einstellungen ") +
                  (load ? QStringLiteral("laden") : QStringLiteral("speichern"));
  // Set only once, on the first call, from appFolder_.
  if (initialFolder_.isEmpty()) initialFolder_ = QString::fromStdString(appFolder_);
  request.folder = initialFolder_;
  if (!load) {
    // The name we propose always carries the extension, whatever it ends in ("ftp.kunde.org"); a
    // name the user types with another ending is refused below.
    const std::string proposed =
        newSettings == 1 ? settings_.Text(Field::ServerName) : ProfileName(store_.SettingsFile());
    lastFileName_ = QString::fromStdString(HasSettingsExtension(proposed) ? proposed : proposed + kSettingsExtension);
  }
  // mid(1) drops the first character of the extension, the dot that the "*" filter pattern needs.
  request.defaultSuffix = QString::fromUtf8(kSettingsExtension).mid(1);
  request.filter = QString::fromUtf8(kProgramName) + QStringLiteral("-Dateien (*") +
                   QString::fromUtf8(kSettingsExtension) + QLatin1Char(')');

  QString name;
  // Repeats until the name has the extension; a rejected name stays in lastFileName_, so the next
  // dialog opens on it.
  for (;;) {
    request.proposedName = lastFileName_;
    name = load ? dialogs_.OpenFile(request) : dialogs_.SaveFile(request);
    if (name.isEmpty()) return;  // cancelled: nothing changes
    lastFileName_ = name;
    if (HasSettingsExtension(name.toStdString())) break;
    boxes_.Information(QString::fromUtf8(kWrongExtension));
  }
  store_.SetSettingsFile(name.toStdString());
  store_.LoadSaveSettings(mode);
}

void ProfileCommands::NewSettings() {
  // Runs before the dialog, so it takes effect even when the save dialog is cancelled.
  store_.LoadSaveSettings(2);
  SaveLoadFtpDefsViaDialog(0, 1);
}

void ProfileCommands::LoadProfile() { SaveLoadFtpDefsViaDialog(1, 0); }

void ProfileCommands::SaveProfileAs() { SaveLoadFtpDefsViaDialog(0, 0); }

}  // namespace kestrava
