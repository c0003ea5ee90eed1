// A second start on the same settings file: the running window comes to the front.
#include <QSignalSpy>
#include <QTest>

#include "app/gui/instance_wakeup.h"
#include "app/gui/main_window.h"
#include "app/instance/instance_lock.h"
#include "gui_test_support.h"

using namespace kestrava;
using namespace kestrava::test;

class GuiInstanceTest : public QObject {
  Q_OBJECT

 private slots:
  void aSecondStartBringsTheHiddenWindowToTheFront();
  void withoutARunningWindowNobodyAnswers();
};

// The settings file lies outside the app folder and is complete, so the program starts hidden in
// the tray. A wake call with the key derived from that file must return true and make the window
// visible.
void GuiInstanceTest::aSecondStartBringsTheHiddenWindowToTheFront() {
  TestHome home;
  ProgramSeams seams;
  StoredSettings stored;
  stored.localFolder = home.MakeFolder("web");
  const std::string settingsFile = home.MakeFolder("profiles") + "kunde.FtpKV";
  WriteSettingsFile(settingsFile, stored);
  auto program = MakeProgram(home, seams);
  program->Startup(settingsFile);
  QVERIFY(!program->Window().isVisible());  // complete settings: it started in the tray
  QVERIFY(program->ListenForSecondStart(InstanceKey(settingsFile)));

  QVERIFY(WakeRunningInstance(InstanceKey(settingsFile)));
  QTRY_VERIFY(program->Window().isVisible());
}

// Only the listener's own key gets through. A key made from another settings file finds nobody and
// returns false, while the matching key returns true and emits exactly one wake request.
void GuiInstanceTest::withoutARunningWindowNobodyAnswers() {
  TestHome home;
  InstanceWakeup wakeup(InstanceKey(home.AppFolder() + "a.FtpKV"));
  QSignalSpy woken(&wakeup, &InstanceWakeup::wakeRequested);
  QVERIFY(wakeup.Listen());
  QVERIFY(!WakeRunningInstance(InstanceKey(home.AppFolder() + "b.FtpKV"), 200));
  QVERIFY(WakeRunningInstance(InstanceKey(home.AppFolder() + "a.FtpKV")));
  QTRY_COMPARE(woken.count(), 1);
}

QTEST_MAIN(GuiInstanceTest)
#include "gui_instance_test.moc"
