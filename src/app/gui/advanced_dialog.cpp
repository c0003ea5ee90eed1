/*
 * Builds a dialog with one control per advanced option, in the order AdvancedOptions gives.
 * controls_ holds the controls at the same positions, which is what Control and Apply rely on when
 * they index it by option position. OK writes every control into Settings and then closes the
 * dialog. Cancel closes it without writing anything.
 */
#include "app/gui/advanced_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "settings/advanced_options.h"

namespace kestrava {

AdvancedDialog::AdvancedDialog(Settings& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
  setObjectName(QStringLiteral("AdvancedDialog"));
  setWindowTitle(QStringLiteral("Erweiterte Einstellungen"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  layout->addLayout(form);
  for (const AdvancedOption& option : AdvancedOptions()) {
    const QString label = QString::fromUtf8(option.label);
    const std::string value = settings_.Advanced(option.key);
    if (option.kind == AdvancedKind::Flag) {
      auto* box = new QCheckBox(label, this);
      // Only the stored string "1" checks the box; any other value, empty included, leaves it
      // unchecked.
      box->setChecked(value == "1");
      form->addRow(box);
      controls_.push_back(box);
    } else {
      auto* line = new QLineEdit(QString::fromStdString(value), this);
      line->setMinimumWidth(360);
      form->addRow(label + QStringLiteral(":"), line);
      controls_.push_back(line);
    }
    // The option key becomes the control's object name, so the control can also be found by name.
    controls_.back()->setObjectName(QString::fromLatin1(option.key));
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  // Apply runs before accept, so the settings are already written when the dialog's exec returns.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    Apply();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QWidget* AdvancedDialog::Control(const char* key) const {
  const int index = AdvancedOptionIndex(key);
  // AdvancedOptionIndex gives a negative index for an unknown key, which becomes nullptr here.
  return index < 0 ? nullptr : controls_[static_cast<std::size_t>(index)];
}

void AdvancedDialog::Apply() {
  const auto options = AdvancedOptions();
  for (std::size_t i = 0; i < options.size(); ++i) {
    std::string value;
    // The kind is taken from the type of the control. Any control that is not a check box is
    // treated as a QLineEdit, and its text is trimmed before it is stored.
    if (const auto* box = qobject_cast<QCheckBox*>(controls_[i])) {
      value = box->isChecked() ? "1" : "0";
    } else {
      value = qobject_cast<QLineEdit*>(controls_[i])->text().trimmed().toStdString();
    }
    settings_.SetAdvanced(options[i].key, value);
  }
}

}  // namespace kestrava
