#include "engine/monitor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/connection_checks.h"
#include "engine/engine_thread.h"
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
        poller(settings, transfer, log) {}

  Settings& settings;
  FtpClient& ftp;
  ProtocolLog& log;
  HostGate gate;
  SystemClock clock;
  ChangeTransfer transfer;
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
  std::thread ticker;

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
      engine.Post([this, switching] {
        if (!IsCurrent(switching)) return;  // a later switching has its own job
        poller.TakeSnapshot(stopping);
        StartTimer(switching);
        gate.ShowStatus(ResolveStatus(-1, settings));
      });
    } else {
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
    engine.Post([this, switching] {
      if (!stopping && IsCurrent(switching)) RunPoll();
      scheduler.PollDone();
    });
    return true;
  }

  void RunPoll() {
    pollRunning = true;
    const Poller::Outcome outcome = poller.PollFileSystem(stopping);
    if (outcome == Poller::Outcome::Aborted) {
      // Unticking runs the switch handler here, on the engine thread: it logs and stops the timer.
      settings.SetChecked(Check::KestravaActive, false);
      gate.ErrorStop();
    }
    pollRunning = false;
  }

  void TickerLoop() {
    std::unique_lock lock(timerMutex);
    while (!tickerStop) {
      if (!autoTick || !timerEnabled) {
        timerWake.wait(lock);
        continue;
      }
      const auto now = std::chrono::steady_clock::now();
      if (now < nextTick) {
        timerWake.wait_until(lock, nextTick);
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

void Monitor::Stop() {
  Impl& m = *impl_;
  if (!m.started || m.stopped) return;
  m.stopped = true;
  m.stopping = true;
  m.gate.Close();
  m.settings.Unsubscribe(m.listenerId);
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
  }
  impl_->timerWake.notify_all();
}

void Monitor::TickForTest() {
  if (impl_->OnTimerEvent()) impl_->engine.WaitIdle();
}

int Monitor::TickCounter() const { return impl_->scheduler.TickCounter(); }

void Monitor::WaitIdle() { impl_->engine.WaitIdle(); }

}  // namespace kestrava
