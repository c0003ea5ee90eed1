#pragma once
#include <QMessageBox>
#include <QString>

class QWidget;

namespace kestrava {

// Every message box of the program goes through here, so tests can answer them without a modal
// box. Texts may use CR or CR LF as line breaks, as the stored texts do; the title is always the
// program's name.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual void Information(const QString& text) = 0;
  virtual void Error(const QString& text) = 0;
  // Yes and No with the question icon; true for Yes.
  virtual bool Question(const QString& text, bool yesIsDefault) = 0;
  // Yes and No with the warning icon, No the default: for an answer that could do harm.
  virtual bool Warning(const QString& text) = 0;
};

class QtMessageBoxes final : public MessageBoxes {
 public:
  // The boxes are centred on the window while it is shown, else on the screen.
  void SetParentWindow(QWidget* window) { parent_ = window; }
  void Information(const QString& text) override;
  void Error(const QString& text) override;
  bool Question(const QString& text, bool yesIsDefault) override;
  bool Warning(const QString& text) override;

  // CR LF and lone CR become the line breaks a label understands; long words (paths, host names)
  // get invisible break opportunities so that they wrap.
  static QString DisplayText(const QString& text);

 private:
  int ShowBox(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
              QMessageBox::StandardButton defaultButton) const;
  QWidget* parent_ = nullptr;
};

}  // namespace kestrava
