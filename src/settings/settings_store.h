#pragma once
#include <functional>
#include <string>

#include "settings/settings.h"
#include "util/scrambler.h"

namespace kestrava {

class IniFile;

// Moves the live settings to and from the settings file.
class SettingsStore {
 public:
  struct Hooks {
    std::function<void()> updateCaption;                                  // end of every load and save
    std::function<bool(const std::string& settingsFile)> runEntryExists;  // autostart entry present?
    std::function<void()> applyAutostart;                                 // save: bring the entry in line with the box
  };

  SettingsStore(Settings& settings, Hooks hooks, RandomSource random = DefaultRandomSource());

  // 0 save (only once start-up is complete), 1 load, 2 load with the eight fields at their
  // defaults; any other mode only updates the caption.
  void LoadSaveSettings(int mode);

  void SetSettingsFile(const std::string& path);
  // Called by SetSettingsFile with the new path, before it returns.
  void OnSettingsFileChange(std::function<void(const std::string& settingsFile)> listener) {
    fileListener_ = std::move(listener);
  }
  std::string SettingsFile() const;
  void SetStartupComplete(bool done);
  bool StartupComplete() const;

  // Whether the last save reached the disk (saves never report failure to the user).
  bool LastSaveSucceeded() const;

 private:
  void Save();
  void Load(bool fieldDefaults);
  void LoadAdvanced(const IniFile& ini, bool defaults);

  Settings& settings_;
  Hooks hooks_;
  std::function<void(const std::string&)> fileListener_;
  RandomSource random_;
  std::string settingsFile_;
  bool startupComplete_ = false;
  bool lastSaveOk_ = true;
};

}  // namespace kestrava
