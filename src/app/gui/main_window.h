#pragma once
#include <QMainWindow>
#include <array>

#include "settings/settings.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolBar;
class QToolButton;

namespace kestrava {

class ClickableLabel;

// The main window's make-up: toolbar, banner column, the "Konfiguration" frame with its rows,
// and the status bar. It holds no behaviour beyond reporting clicks; the settings binding, the
// form rules and the toolbar commands are wired to it from outside.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr int kToolbarEntries = 12;

  explicit MainWindow(QWidget* parent = nullptr);

  QLineEdit* TextField(Field f) const { return fields_[static_cast<int>(f)]; }
  QCheckBox* CheckBox(Check c) const { return checks_[static_cast<int>(c)]; }
  QComboBox* ChoiceList(Choice c) const { return choices_[static_cast<int>(c)]; }
  QToolButton* BrowseButton() const { return browse_; }
  QPushButton* AdvancedButton() const { return advanced_; }
  QToolBar* Toolbar() const { return toolbar_; }
  // Entries 1..12 from the left, separators included.
  QAction* ToolbarEntry(int index) const;
  QLabel* StatusText() const { return statusText_; }
  QGroupBox* Frame() const { return frame_; }
  ClickableLabel* Banner(int imageNumber) const;  // Image1, Image2 or Image3

  // Set while the program ends: the window then really closes instead of hiding.
  void SetProgramEnding(bool ending) { ending_ = ending; }

 signals:
  void toolbarClicked(int index);
  void closeBoxPressed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildToolbar();
  QWidget* BuildBanners();
  QGroupBox* BuildFrame();

  QToolBar* toolbar_ = nullptr;
  std::array<QAction*, kToolbarEntries> toolbarEntries_{};
  std::array<QLineEdit*, kFieldCount> fields_{};
  std::array<QCheckBox*, kCheckCount> checks_{};
  std::array<QComboBox*, kChoiceCount> choices_{};
  QToolButton* browse_ = nullptr;
  QPushButton* advanced_ = nullptr;
  QGroupBox* frame_ = nullptr;
  QLabel* statusText_ = nullptr;
  ClickableLabel* image1_ = nullptr;
  ClickableLabel* image2_ = nullptr;
  ClickableLabel* image3_ = nullptr;
  bool ending_ = false;
};

}  // namespace kestrava
