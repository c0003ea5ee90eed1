/*
 * Shows the monitoring state as an icon and a tip on the tray, and as an icon and a caption on the
 * window.
 */
#include "app/gui/state_display.h"

#include <QWidget>

#include "app/gui/icons.h"
#include "app/gui/tray_icon.h"
#include "settings/profiles.h"
#include "util/text.h"

namespace kestrava {

StateDisplay::StateDisplay(QWidget& window, TrayIcon& tray, const Settings& settings)
    : window_(window), tray_(tray), settings_(settings) {}

QString StateDisplay::StatusText(int code) {
  static const std::array<std::string, 10> kTexts = {"", "- greift auf den Server zu", "- aktiv", "- gestoppt"};
  return QString::fromStdString(PickText(code, kTexts));
}

QString StateDisplay::TipText(const QString& caption, int code) {
  // With the caption "FTP-Kestrava - [Büro]" and code 2, the tip is "FTP-Kestrava - [Büro] -
  // aktiv", cut to TrayIcon::kTipLength (63) characters.
  return (caption + QLatin1Char(' ') + StatusText(code)).left(TrayIcon::kTipLength);
}

void StateDisplay::ShowStatus(int code) {
  // With the monitoring switch on, -1 becomes 2 ("aktiv"); with it off, -1 becomes 3 ("gestoppt").
  if (code == -1) code = settings_.Checked(Check::KestravaActive) ? 2 : 3;
  code_ = code;
  const QIcon icon = StateIcon(code);
  tray_.TrayModify(icon, TipText(window_.windowTitle(), code));
  window_.setWindowIcon(icon);
}

void StateDisplay::UpdateCaption(const std::string& settingsFile) {
  window_.setWindowTitle(QString::fromUtf8(kProgramName) + QStringLiteral(" - [") +
                         QString::fromStdString(ProfileName(settingsFile)) + QLatin1Char(']'));
  // This runs after the title is set, because the tip is built from the window's current title.
  ShowStatus(-1);
}

}  // namespace kestrava
