/*
 * Counts timer events under one mutex and keeps one busy flag, so no second poll starts before
 * PollDone clears it.
 */
#include "engine/poll_scheduler.h"

namespace kestrava {

bool PollScheduler::OnTimerEvent(int intervalSeconds) {
  std::lock_guard lock(mutex_);
  int count = tickCounter_.load() + 1;
  // Wrapping to 0 keeps this event a poll event, since 0 is a multiple of every interval.
  if (count >= kWrap) count = 0;
  tickCounter_.store(count);
  if (busy_.load()) return false;
  if (intervalSeconds <= 0 || count % intervalSeconds != 0) return false;
  busy_.store(true);
  return true;
}

bool PollScheduler::StartExtraPoll() {
  std::lock_guard lock(mutex_);
  if (busy_.load()) return false;
  busy_.store(true);
  return true;
}

void PollScheduler::PollDone() { busy_.store(false); }

void PollScheduler::Reset() { tickCounter_.store(0); }

}  // namespace kestrava
