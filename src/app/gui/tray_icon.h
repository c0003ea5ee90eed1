#pragma once
#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QSystemTrayIcon;

namespace kestrava {

// The one icon in the notification area. A left or right click or a double click on it asks
// for the window; it has no menu. Whether the desktop has a tray is asked anew each time: at log-on
// the panel often comes up after the program, and the icon moves into it once it is there.
class TrayIcon : public QObject {
  Q_OBJECT
 public:
  static constexpr int kTipLength = 63;

  // trayAvailable tells whether the desktop has a tray right now; null means always.
  explicit TrayIcon(std::function<bool()> trayAvailable);
  ~TrayIcon() override;

  bool Available() const { return !available_ || available_(); }
  void TrayAdd(const QIcon& icon, const QString& tip);
  void TrayModify(const QIcon& icon, const QString& tip);
  void TrayDelete();

  bool Shown() const { return shown_; }
  QString Tip() const { return tip_; }
  QIcon Icon() const { return iconShown_; }

 signals:
  void showWindowRequested();

 private:
  std::function<bool()> available_;
  bool shown_ = false;
  QString tip_;
  QIcon iconShown_;
  std::unique_ptr<QSystemTrayIcon> icon_;
};

}  // namespace kestrava
