#pragma once
#include "settings/settings.h"

namespace kestrava {

class GuiThreadCaller;
class MainWindow;

// Keeps the window's controls and the live settings in step, both ways: an edit in a control
// sets the setting at once, and a changed setting (from loading, the form rules or the engine
// thread) is shown in its control. Changes from other threads are carried to the window's
// thread first.
class SettingsBinding {
 public:
  SettingsBinding(Settings& settings, MainWindow& window, GuiThreadCaller& gui);
  ~SettingsBinding();
  SettingsBinding(const SettingsBinding&) = delete;
  SettingsBinding& operator=(const SettingsBinding&) = delete;

  // Fills the interval and case lists from their tables; done once at start-up.
  void FillChoiceLists();

 private:
  void ConnectControls();
  void ShowInControl(const SettingsChange& change);

  Settings& settings_;
  MainWindow& window_;
  GuiThreadCaller& gui_;
  int subscription_ = 0;
};

}  // namespace kestrava
