#pragma once
#include <QLabel>

namespace kestrava {

// A picture that reports a click: the banner pictures beside the settings frame.
class ClickableLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace kestrava
