#pragma once
// The watch engine as the program sees it. See monitor.cpp for the threading rules.
#include <memory>
#include <string>

#include "engine/engine_host.h"
#include "ftp/ftp_client.h"
#include "notify/protocol_log.h"
#include "settings/settings.h"

namespace kestrava {

class Monitor {
 public:
  Monitor(Settings& settings, FtpClient& ftp, ProtocolLog& log, EngineHost& host);
  ~Monitor();  // Stop()

  // Starts the engine thread and subscribes to the monitoring switch and the subfolder box:
  // every change of KestravaActive runs the switch handler (refusal when settings are
  // incomplete, then SetMonitoring(0)); every change of NoSubDir runs SetMonitoring(1).
  void Start();

  // Shutdown: cuts a running FTP operation short, ends the engine thread; no host call after
  // it returns.
  void Stop();

  // True while a poll runs (the folder picker waits for it).
  bool PollRunning() const;

  // Test seam: with the internal one-second timer off, tests drive ticks themselves.
  void SetAutoTick(bool on);
  void TickForTest();  // one timer event, processed on the engine thread; returns when done
  int TickCounter() const;

  // Blocks until every queued job (snapshot, poll) has run.
  void WaitIdle();

  // Whether the folder watch has started the StartupComplete phase (moves focus etc.); the
  // host sets it once start-up is over.
  void SetStartupComplete(bool done);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrava
