#pragma once
// The watch engine as the program sees it.
//
// Threads. The engine has its own thread, which owns the snapshot and does every scan, poll and
// transfer in order; a separate ticker counts the one-second timer events (TickCounter), also
// while a poll runs, and hands a due poll to the engine thread unless one is running. The
// monitoring switch (Settings: KestravaActive) runs its handler on whichever thread changed it:
// the log line ("... aktiviert." / "... wieder DE-aktiviert.") is written there and then, and the
// timer stops at once; the snapshot, the reset of TickCounter and the start of the timer are
// queued to the engine thread and so wait for a running poll. A poll's error stop unticks the
// switch from the engine thread and then calls EngineHost::ErrorStop().
//
// With the interval "sofort", a change reported by the folder watcher starts a poll once the tree
// has been quiet for kSettleTime, without waiting for the next timer event; the timer keeps its
// schedule and TickCounter counts only its events. Longer intervals poll on their schedule only.
#include <chrono>
#include <memory>
#include <string>

#include "engine/engine_host.h"
#include "ftp/ftp_client.h"
#include "notify/protocol_log.h"
#include "settings/settings.h"

namespace kestrava {

class Monitor {
 public:
  // Saving a file is a burst of events (write, rename, attributes) over a few milliseconds; waiting
  // this long after the last one lets one poll take the whole burst and still feels immediate.
  static constexpr std::chrono::milliseconds kSettleTime{300};

  Monitor(Settings& settings, FtpClient& ftp, ProtocolLog& log, EngineHost& host);
  ~Monitor();  // Stop()

  // Starts the engine thread and subscribes to the monitoring switch and the subfolder box:
  // every change of KestravaActive runs the switch handler (refusal when settings are
  // incomplete, then SetMonitoring(0)); every change of NoSubDir runs SetMonitoring(1).
  // The refusal calls EngineHost::ShowNotice on the thread that ticked the switch; every other
  // host call comes from the engine thread.
  void Start();

  // The settings file in use: its baseline file is read at each switching on and written after
  // polls. Empty (the default): the baseline is kept in memory only. Any thread.
  void SetSettingsFile(const std::string& settingsFile);

  // The first step of shutdown, for a host about to release a question or error box it shows:
  // from now on the engine treats the end of a box as the end of the program, so an error box
  // closed by the shutdown does not switch monitoring off. Any thread; Stop() follows.
  void BeginStop();

  // Shutdown: cuts a running FTP operation short, ends the engine thread; no host call after
  // it returns. A blocking host call already in progress (a question, the error box) must
  // return by itself, or Stop waits for it. Not to be called from a host callback.
  void Stop();

  // True while a poll runs (the folder picker waits for it).
  bool PollRunning() const;

  // Test seam: with the internal one-second timer off, tests drive ticks themselves; this also
  // switches the change-triggered poll off (see SetChangeTriggerForTest).
  void SetAutoTick(bool on);
  // Test seam: the change-triggered poll at "sofort" on or off, whatever the timer does.
  void SetChangeTriggerForTest(bool on);
  // One timer event, counted on the calling thread as the ticker would; when it makes a poll
  // due, that poll runs on the engine thread and this returns once it has finished. Does
  // nothing while the timer is stopped (monitoring off, or its switch-on still queued: use
  // WaitIdle first). During a running poll it only counts and returns at once.
  void TickForTest();
  int TickCounter() const;

  // Blocks until every queued job (snapshot, poll) has run. Not to be called from a host callback.
  void WaitIdle();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrava
