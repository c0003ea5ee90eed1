#pragma once
#include <atomic>
#include <mutex>

namespace kestrava {

// Counts the one-second timer events since monitoring was switched on and says when a poll is
// due: on every event whose count is a whole multiple of the interval. The count wraps to 0 at
// 25920000 (300 days, a multiple of every interval), so the wrapping event is a poll event too.
// While a poll runs the scheduler is busy: events still count, but a due one starts nothing and
// is not made up for. Safe to call from several threads.
class PollScheduler {
 public:
  static constexpr int kWrap = 25920000;

  // One timer event. True when a poll is due now; the scheduler is then busy until PollDone().
  bool OnTimerEvent(int intervalSeconds);
  void PollDone();
  // A poll asked for outside the timer (a change in the watched folder): starts one unless a
  // poll runs, without counting an event.
  bool StartExtraPoll();

  // Monitoring switched on: counting starts again at 0.
  void Reset();

  int TickCounter() const { return tickCounter_.load(); }
  bool Busy() const { return busy_.load(); }

  // Test seam: place the count, e.g. just before the wrap.
  void SetTickCounterForTest(int value) { tickCounter_.store(value); }

 private:
  std::mutex mutex_;
  std::atomic<int> tickCounter_{0};
  std::atomic<bool> busy_{false};
};

}  // namespace kestrava
