#include "engine/monitor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/connection_checks.h"
#include "engine/engine_thread.h"
#include "engine/folder_watcher.h"
#include "engine/host_gate.h"
#include "engine/poll_scheduler.h"
#include "engine/poller.h"
#include "engine/transfer.h"
#include "settings/form_rules.h"
#include "settings/profiles.h"
#include "util/clock.h"
#include "util/text.h"

namespace kestrava {

namespace {

const char* const kRefusal =
    "Vor einer Aktivierung müssen Sie zunächst \\n(a) Angaben über den FTP-Server machen und \\n(b) das zu "
    "überwachende lokale Verzeichnis festlegen.";

}  // namespace

struct Monitor::Impl {
  Impl(Settings& settings, FtpClient& ftp, ProtocolLog& log, EngineHost& host)
      : settings(settings),
        ftp(ftp),
        log(log),
        gate(host),
        transfer(settings, ftp, log, gate, clock),
        watcher(CreateFolderWatcher(log)),
        poller(settings, transfer, log, gate, watcher.get()) {
    watcher->SetChangeCallback([this] { OnFolderChange(); });
  }
  ~Impl() { watcher->SetChangeCallback({}); }  // its thread must not reach the members going away

  Settings& settings;
  FtpClient& ftp;
  ProtocolLog& log;
  HostGate gate;
  SystemClock clock;
  ChangeTransfer transfer;
  std::unique_ptr<FolderWatcher> watcher;
  Poller poller;
  PollScheduler scheduler;
  EngineThread engine;

  // The timer: whether it runs, and which switching it belongs to. A queued job of an earlier
  // switching must not start the timer that a later one stopped.
  std::mutex timerMutex;
  std::condition_variable timerWake;
  bool timerEnabled = false;
  unsigned generation = 0;
  bool autoTick = true;
  bool tickerStop = false;
  std::chrono::steady_clock::time_point nextTick;
  // A change seen by the watcher, not yet handed to a poll; it is due kSettleTime after the last one.
  bool changeTrigger = true;
  bool changeSeen = false;
  bool changeAfterPoll = false;  // it came due while a poll ran: due again when that poll ends
  std::chrono::steady_clock::time_point lastChange;
  std::thread ticker;

  std::mutex fileMutex;
  std::string settingsFile;

  std::atomic<bool> stopping{false};
  std::atomic<bool> pollRunning{false};
  bool started = false;
  bool stopped = false;
  int listenerId = 0;

  void OnSettingsChange(const SettingsChange& change) {
    if (change.kind != SettingsChange::Kind::Check) return;
    if (change.index == static_cast<int>(Check::KestravaActive)) {
      KestravaActiveChk_Click();
    } else if (change.index == static_cast<int>(Check::NoSubDir)) {
      SetMonitoring(1);
    }
  }

  void KestravaActiveChk_Click() {
    if (settings.Checked(Check::KestravaActive) && !SettingsComplete(settings)) {
      settings.SetChecked(Check::KestravaActive, false);  // runs this handler again, nested, for "off"
      PostShowStatus();
      gate.ShowNotice(ExpandEscapes(kRefusal));
    } else if (settings.Checked(Check::KestravaActive)) {
      // Settings no transfer could use (a login in the server field, active FTP over TLS) are
      // refused here already, so the user learns it at the switch, not at the first change.
      if (const auto refusal = ConnectionRefusal(settings)) {
        log.WriteLog("[" + *refusal + "]");
        settings.SetChecked(Check::KestravaActive, false);
        PostShowStatus();
        gate.ShowNotice(*refusal);
      }
    }
    SetMonitoring(0);
  }

  void SetMonitoring(int quiet) {
    unsigned switching;
    {
      std::lock_guard lock(timerMutex);
      timerEnabled = false;
      switching = ++generation;
    }
    const bool on = settings.Checked(Check::KestravaActive);
    if (quiet == 0) log.WriteLog(std::string(kProgramName) + (on ? " aktiviert." : " wieder DE-aktiviert."));
    if (on) {
      engine.Post([this, switching, quiet] {
        if (!IsCurrent(switching)) return;  // a later switching has its own job
        std::string file;
        {
          std::lock_guard lock(fileMutex);
          file = settingsFile;
        }
        poller.SetSettingsFile(file);
        poller.SetOwnFiles({log.Path(), file});
        poller.TakeSnapshot(stopping, quiet != 0);
        StartTimer(switching);
        gate.ShowStatus(ResolveStatus(-1, settings));
      });
    } else {
      // Off: no poll needs the watches until switching on lists the tree again.
      engine.Post([this] { watcher->Reset(); });
      PostShowStatus();
    }
  }

  void PostShowStatus() {
    engine.Post([this] { gate.ShowStatus(ResolveStatus(-1, settings)); });
  }

  bool IsCurrent(unsigned switching) {
    std::lock_guard lock(timerMutex);
    return switching == generation;
  }

  void StartTimer(unsigned switching) {
    {
      std::lock_guard lock(timerMutex);
      if (switching != generation) return;
      scheduler.Reset();
      timerEnabled = true;
      nextTick = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    }
    timerWake.notify_all();
  }

  // One timer event; true when it handed a poll to the engine thread.
  bool OnTimerEvent() {
    unsigned switching;
    {
      std::lock_guard lock(timerMutex);
      if (!timerEnabled) return false;
      if (!scheduler.OnTimerEvent(IntervalSecondsAt(settings.Selected(Choice::Interval)))) return false;
      switching = generation;
    }
    PostPoll(switching);
    return true;
  }

  void PostPoll(unsigned switching) {
    engine.Post([this, switching] {
      if (!stopping && IsCurrent(switching)) RunPoll();
      scheduler.PollDone();
      {
        std::lock_guard lock(timerMutex);
        if (!changeAfterPoll) return;
        changeAfterPoll = false;
        changeSeen = true;
        lastChange = std::chrono::steady_clock::now() - kSettleTime;
      }
      timerWake.notify_all();
    });
  }

  // From the watcher's thread.
  void OnFolderChange() {
    {
      std::lock_guard lock(timerMutex);
      if (!changeTrigger || !timerEnabled) return;
      changeSeen = true;
      lastChange = std::chrono::steady_clock::now();
    }
    timerWake.notify_all();
  }

  // The tree has been quiet for kSettleTime after a change. Called with timerMutex held.
  void OnChangeSettled() {
    changeSeen = false;
    if (!timerEnabled) return;
    // The user chose to wait longer: the timer's schedule stands.
    if (IntervalSecondsAt(settings.Selected(Choice::Interval)) != IntervalSecondsAt(0)) return;
    if (!scheduler.StartExtraPoll()) {
      changeAfterPoll = true;  // the running poll may have missed it
      return;
    }
    PostPoll(generation);
  }

  void RunPoll() {
    pollRunning = true;
    const Poller::Outcome outcome = poller.PollFileSystem(stopping);
    // An error box closed by the end of the program is no answer: monitoring stays on.
    if (outcome == Poller::Outcome::Aborted && !stopping) {
      // Unticking runs the switch handler here, on the engine thread: it logs and stops the timer.
      settings.SetChecked(Check::KestravaActive, false);
      gate.ErrorStop();
    }
    pollRunning = false;
  }

  void BeginStopNow() {
    stopping = true;
    gate.Close();
  }

  void TickerLoop() {
    std::unique_lock lock(timerMutex);
    while (!tickerStop) {
      if (!timerEnabled) changeSeen = changeAfterPoll = false;  // switching on takes a fresh snapshot
      const bool ticking = autoTick && timerEnabled;
      const bool settling = changeSeen && changeTrigger;
      if (!ticking && !settling) {
        timerWake.wait(lock);
        continue;
      }
      const auto now = std::chrono::steady_clock::now();
      if (settling && now >= lastChange + kSettleTime) {
        OnChangeSettled();
        continue;
      }
      if (!ticking || now < nextTick) {
        auto wake = ticking ? nextTick : std::chrono::steady_clock::time_point::max();
        if (settling) wake = std::min(wake, lastChange + kSettleTime);
        timerWake.wait_until(lock, wake);
        continue;
      }
      // Events missed while the machine slept are not made up for.
      nextTick += std::chrono::seconds(1);
      if (nextTick <= now) nextTick = now + std::chrono::seconds(1);
      lock.unlock();
      OnTimerEvent();
      lock.lock();
    }
  }
};

Monitor::Monitor(Settings& settings, FtpClient& ftp, ProtocolLog& log, EngineHost& host)
    : impl_(std::make_unique<Impl>(settings, ftp, log, host)) {}

Monitor::~Monitor() { Stop(); }

void Monitor::Start() {
  Impl& m = *impl_;
  if (m.started) return;
  m.started = true;
  m.engine.Start();
  m.ticker = std::thread([&m] { m.TickerLoop(); });
  m.listenerId = m.settings.Subscribe([&m](const SettingsChange& change) { m.OnSettingsChange(change); });
}

void Monitor::SetSettingsFile(const std::string& settingsFile) {
  std::lock_guard lock(impl_->fileMutex);
  impl_->settingsFile = settingsFile;
}

void Monitor::BeginStop() { impl_->BeginStopNow(); }

void Monitor::Stop() {
  Impl& m = *impl_;
  if (!m.started || m.stopped) return;
  m.stopped = true;
  m.BeginStopNow();
  m.settings.Unsubscribe(m.listenerId);
  m.watcher->SetChangeCallback({});
  m.ftp.Cancel();
  {
    std::lock_guard lock(m.timerMutex);
    m.timerEnabled = false;
    m.tickerStop = true;
  }
  m.timerWake.notify_all();
  if (m.ticker.joinable()) m.ticker.join();
  m.engine.Stop();
}

bool Monitor::PollRunning() const { return impl_->pollRunning; }

void Monitor::SetAutoTick(bool on) {
  {
    std::lock_guard lock(impl_->timerMutex);
    impl_->autoTick = on;
    impl_->changeTrigger = on;
  }
  impl_->timerWake.notify_all();
}

void Monitor::SetChangeTriggerForTest(bool on) {
  {
    std::lock_guard lock(impl_->timerMutex);
    impl_->changeTrigger = on;
  }
  impl_->timerWake.notify_all();
}

void Monitor::TickForTest() {
  if (impl_->OnTimerEvent()) impl_->engine.WaitIdle();
}

int Monitor::TickCounter() const { return impl_->scheduler.TickCounter(); }

void Monitor::WaitIdle() { impl_->engine.WaitIdle(); }

}  // namespace kestrava
