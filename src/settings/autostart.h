#pragma once
#include <string>

namespace kestrava {

// Autostart entries keyed by a value name (a settings file path, or the legacy "FTP-Kestrava").
class AutostartStore {
 public:
  virtual ~AutostartStore() = default;
  virtual void AddRunEntry(const std::string& valueName, const std::string& settingsFile) = 0;
  virtual void RemoveRunEntry(const std::string& valueName) = 0;
  virtual bool RunEntryExists(const std::string& valueName) const = 0;
};

// XDG autostart: one .desktop file per settings file in $XDG_CONFIG_HOME/autostart/, which
// starts `program` with that settings file; the legacy value "FTP-Kestrava" is the file
// FTP-Kestrava.desktop. Errors are ignored, as with the registry.
class XdgAutostartStore final : public AutostartStore {
 public:
  explicit XdgAutostartStore(std::string program);
  void AddRunEntry(const std::string& valueName, const std::string& settingsFile) override;
  void RemoveRunEntry(const std::string& valueName) override;
  bool RunEntryExists(const std::string& valueName) const override;

  // The folder, from $XDG_CONFIG_HOME (default ~/.config) at the moment of the call.
  static std::string AutostartFolder();
  std::string EntryPath(const std::string& valueName) const;

 private:
  std::string program_;
};

}  // namespace kestrava
