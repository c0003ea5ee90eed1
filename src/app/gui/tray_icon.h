#pragma once
#include <QIcon>
#include <QObject>
#include <QString>
#include <memory>

class QSystemTrayIcon;

namespace kestrava {

// The one icon in the notification area. A left or right click or a double click on it asks
// for the window; it has no menu. Where the desktop has no tray, nothing is shown, but the
// icon and tip are still kept so the state can be read.
class TrayIcon : public QObject {
  Q_OBJECT
 public:
  static constexpr int kTipLength = 63;

  explicit TrayIcon(bool trayAvailable);
  ~TrayIcon() override;

  bool Available() const { return available_; }
  void TrayAdd(const QIcon& icon, const QString& tip);
  void TrayModify(const QIcon& icon, const QString& tip);
  void TrayDelete();

  bool Shown() const { return shown_; }
  QString Tip() const { return tip_; }
  QIcon Icon() const { return iconShown_; }

 signals:
  void showWindowRequested();

 private:
  bool available_;
  bool shown_ = false;
  QString tip_;
  QIcon iconShown_;
  std::unique_ptr<QSystemTrayIcon> icon_;
};

}  // namespace kestrava
