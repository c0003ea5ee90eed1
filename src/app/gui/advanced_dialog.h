#pragma once
#include <QDialog>
#include <vector>

#include "settings/settings.h"

class QWidget;

namespace kestrava {

// "Erweiterte Einstellungen": one control per option of the section [Erweitert] (a check box for
// a flag, a line for a text), filled from the live settings. OK writes every control back;
// Abbrechen changes nothing.
class AdvancedDialog : public QDialog {
  Q_OBJECT
 public:
  AdvancedDialog(Settings& settings, QWidget* parent);

  // The control of an option by its key (a QCheckBox or a QLineEdit); nullptr for an unknown key.
  QWidget* Control(const char* key) const;

 private:
  void Apply();

  Settings& settings_;
  std::vector<QWidget*> controls_;  // by position in AdvancedOptions()
};

}  // namespace kestrava
