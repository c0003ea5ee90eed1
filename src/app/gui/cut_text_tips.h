#pragma once
#include <QObject>

class QWidget;

namespace kestrava {

// Shows the whole text of a text field or label as its tooltip, but only while the text is cut
// (longer than the widget shows); a widget with a tooltip of its own shows that one otherwise. A
// password field never shows its text.
class CutTextTips : public QObject {
  Q_OBJECT
 public:
  explicit CutTextTips(QObject* parent = nullptr) : QObject(parent) {}

  void Watch(QWidget* widget);
  // The text the widget cannot show in full, or an empty text when it fits.
  static QString CutText(const QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace kestrava
