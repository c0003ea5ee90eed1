#pragma once
#include <QWidget>

namespace kestrava {

// The small "Info" window: name and version, the program's line, a picture and a close
// button. Not modal; it lives independently of the main window.
class AboutWindow : public QWidget {
  Q_OBJECT
 public:
  explicit AboutWindow(QWidget* parent = nullptr);

  // Shows it centred on the screen and brings it to the front.
  void ShowCentred();
};

}  // namespace kestrava
