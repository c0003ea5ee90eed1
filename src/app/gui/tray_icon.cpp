#include "app/gui/tray_icon.h"

#include <QSystemTrayIcon>

namespace kestrava {

TrayIcon::TrayIcon(std::function<bool()> trayAvailable) : available_(std::move(trayAvailable)) {
  // Made even while there is no tray, so that it appears in a tray that comes later.
  icon_ = std::make_unique<QSystemTrayIcon>();
  connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Trigger is a left click, Context a right click; the middle button does nothing.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context ||
        reason == QSystemTrayIcon::DoubleClick) {
      emit showWindowRequested();
    }
  });
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::TrayAdd(const QIcon& icon, const QString& tip) {
  shown_ = true;
  TrayModify(icon, tip);
  if (icon_) icon_->show();
}

void TrayIcon::TrayModify(const QIcon& icon, const QString& tip) {
  tip_ = tip.left(kTipLength);
  iconShown_ = icon;
  if (!icon_) return;
  icon_->setIcon(icon);
  icon_->setToolTip(tip_);
}

void TrayIcon::TrayDelete() {
  shown_ = false;
  if (icon_) icon_->hide();
}

}  // namespace kestrava
