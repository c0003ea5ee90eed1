#pragma once
#include <QString>
#include <string>

namespace kestrava {

class FileDialogs;
class MessageBoxes;
class Settings;
class SettingsStore;

// The profile commands of the toolbar: new settings, load, save as. All go through one file
// dialog that keeps its initial folder and the last chosen name between uses.
class ProfileCommands {
 public:
  static constexpr const char* kWrongExtension = "Es sind nur FTP-Kestrava-Dateien mit der Endung .FtpKV zugelassen.";

  ProfileCommands(SettingsStore& store, const Settings& settings, FileDialogs& dialogs, MessageBoxes& boxes,
                  std::string appFolder);

  // mode 1 loads, 0 saves; newSettings 1 proposes the server name, 0 the profile name.
  void SaveLoadFtpDefsViaDialog(int mode, int newSettings);

  void NewSettings();
  void LoadProfile();
  void SaveProfileAs();

 private:
  SettingsStore& store_;
  const Settings& settings_;
  FileDialogs& dialogs_;
  MessageBoxes& boxes_;
  std::string appFolder_;
  QString initialFolder_;
  QString lastFileName_;
};

}  // namespace kestrava
