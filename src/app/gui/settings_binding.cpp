/*
 * Keeps the window's text fields, check boxes and choice lists in step with the live settings,
 * both ways. An edit in a control is written straight into the settings, and each settings change
 * is posted to the window's thread and shown in its control. The constructor connects the controls
 * before it subscribes, and the destructor unsubscribes, so no posted display work is queued after
 * the binding is gone. FillChoiceLists fills the two lists once and then selects the stored
 * positions.
 */
#include "app/gui/settings_binding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "app/gui/gui_thread.h"
#include "app/gui/main_window.h"
#include "settings/form_rules.h"

namespace kestrava {

SettingsBinding::SettingsBinding(Settings& settings, MainWindow& window, GuiThreadCaller& gui)
    : settings_(settings), window_(window), gui_(gui) {
  ConnectControls();
  // The listener may run on any thread that changes a setting, so it only copies the change into a
  // posted call; controls are touched on the window's thread alone.
  subscription_ = settings_.Subscribe(
      [this](const SettingsChange& change) { gui_.Post([this, change] { ShowInControl(change); }); });
}

SettingsBinding::~SettingsBinding() { settings_.Unsubscribe(subscription_); }

void SettingsBinding::ConnectControls() {
  for (int i = 0; i < kFieldCount; ++i) {
    const auto field = static_cast<Field>(i);
    // The window is the context object, so these connections end with the window.
    QObject::connect(window_.TextField(field), &QLineEdit::textChanged, &window_,
                     [this, field](const QString& text) { settings_.SetText(field, text.toStdString()); });
  }
  for (int i = 0; i < kCheckCount; ++i) {
    const auto check = static_cast<Check>(i);
    QObject::connect(window_.CheckBox(check), &QCheckBox::toggled, &window_,
                     [this, check](bool on) { settings_.SetChecked(check, on); });
  }
  for (int i = 0; i < kChoiceCount; ++i) {
    const auto choice = static_cast<Choice>(i);
    QObject::connect(window_.ChoiceList(choice), &QComboBox::currentIndexChanged, &window_,
                     [this, choice](int position) { settings_.Select(choice, position); });
  }
}

void SettingsBinding::FillChoiceLists() {
  QComboBox* intervals = window_.ChoiceList(Choice::Interval);
  for (const auto& entry : FillIntervalList()) intervals->addItem(QString::fromStdString(entry.label));
  QComboBox* cases = window_.ChoiceList(Choice::Case);
  for (const auto& entry : FillCaseList()) cases->addItem(QString::fromStdString(entry));
  // The lists are filled before the stored positions are selected, because a position can only be
  // selected once the list holds that many entries.
  intervals->setCurrentIndex(settings_.Selected(Choice::Interval));
  cases->setCurrentIndex(settings_.Selected(Choice::Case));
}

void SettingsBinding::ShowInControl(const SettingsChange& change) {
  switch (change.kind) {
    case SettingsChange::Kind::Text: {
      const auto field = static_cast<Field>(change.index);
      const QString text = QString::fromStdString(settings_.Text(field));
      QLineEdit* edit = window_.TextField(field);
      // Only a text the program sets differs here (what the user types is already in the field). It is
      // shown from its start: setText leaves the cursor at the end, which hides the start of a long path.
      if (edit->text() != text) {
        edit->setText(text);
        edit->setCursorPosition(0);
      }
      break;
    }
    case SettingsChange::Kind::Check: {
      const auto check = static_cast<Check>(change.index);
      window_.CheckBox(check)->setChecked(settings_.Checked(check));
      break;
    }
    case SettingsChange::Kind::Choice: {
      const auto choice = static_cast<Choice>(change.index);
      QComboBox* list = window_.ChoiceList(choice);
      const int position = settings_.Selected(choice);
      // The position is compared before it is set, so a change that came from this list is not set
      // again.
      if (list->currentIndex() != position) list->setCurrentIndex(position);
      break;
    }
    case SettingsChange::Kind::Advanced:
      // Advanced settings have no control in the main window.
      break;  // shown only in their own dialog, which reads them when it opens
  }
}

}  // namespace kestrava
