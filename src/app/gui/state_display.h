#pragma once
#include <QString>

#include "settings/settings.h"

class QWidget;

namespace kestrava {

class TrayIcon;

// Shows the monitoring state: the state icon on the tray and on the window, and the tip text
// "caption + blank + status text"; and the caption "FTP-Kestrava - [profile]".
class StateDisplay {
 public:
  StateDisplay(QWidget& window, TrayIcon& tray, const Settings& settings);

  // 1 server access, 2 active, 3 stopped; -1 derives 2 or 3 from the monitoring switch.
  void ShowStatus(int code);
  void UpdateCaption(const std::string& settingsFile);

  int CurrentCode() const { return code_; }

  static QString StatusText(int code);
  // The caption, a blank and the status text, cut to what the tray can show.
  static QString TipText(const QString& caption, int code);

 private:
  QWidget& window_;
  TrayIcon& tray_;
  const Settings& settings_;
  int code_ = 0;
};

}  // namespace kestrava
