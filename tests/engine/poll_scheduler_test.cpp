#include "engine/poll_scheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace kestrava {
namespace {

using ::testing::ElementsAre;

// The events (1-based) at which a poll became due, over count events.
std::vector<int> DueEvents(PollScheduler& scheduler, int interval, int count) {
  std::vector<int> due;
  for (int event = 1; event <= count; ++event) {
    if (scheduler.OnTimerEvent(interval)) {
      due.push_back(event);
      scheduler.PollDone();
    }
  }
  return due;
}

TEST(PollSchedulerTest, PollsOnEveryWholeMultipleOfTheInterval) {
  PollScheduler scheduler;
  EXPECT_THAT(DueEvents(scheduler, 3, 10), ElementsAre(3, 6, 9));
  EXPECT_EQ(scheduler.TickCounter(), 10);
}

TEST(PollSchedulerTest, ResetRestartsTheCountSoTheNextPollIsAFullIntervalAway) {
  PollScheduler scheduler;
  DueEvents(scheduler, 5, 4);
  scheduler.Reset();
  EXPECT_THAT(DueEvents(scheduler, 5, 10), ElementsAre(5, 10));
}

TEST(PollSchedulerTest, ChangingTheIntervalKeepsTheCount) {
  PollScheduler scheduler;
  DueEvents(scheduler, 60, 8);  // count 8
  // The next multiple of 5 after 8 is 10: two events on, sooner than a whole new interval.
  EXPECT_THAT(DueEvents(scheduler, 5, 2), ElementsAre(2));
}

TEST(PollSchedulerTest, WrapsToZeroAtThreeHundredDaysOnAPollEvent) {
  PollScheduler scheduler;
  scheduler.SetTickCounterForTest(PollScheduler::kWrap - 1);
  EXPECT_TRUE(scheduler.OnTimerEvent(259200));  // three days: the wrap falls on a poll event
  EXPECT_EQ(scheduler.TickCounter(), 0);
  scheduler.PollDone();
  EXPECT_THAT(DueEvents(scheduler, 3, 6), ElementsAre(3, 6));
}

TEST(PollSchedulerTest, EventsDuringAPollCountButDueOnesAreNotMadeUp) {
  PollScheduler scheduler;
  EXPECT_THAT(DueEvents(scheduler, 3, 2), ElementsAre());
  ASSERT_TRUE(scheduler.OnTimerEvent(3));  // event 3 starts a poll that keeps running
  EXPECT_TRUE(scheduler.Busy());
  for (int event = 4; event <= 7; ++event) EXPECT_FALSE(scheduler.OnTimerEvent(3)) << event;  // 6 is skipped
  EXPECT_EQ(scheduler.TickCounter(), 7);
  scheduler.PollDone();
  EXPECT_THAT(DueEvents(scheduler, 3, 3), ElementsAre(2));  // event 9
}

}  // namespace
}  // namespace kestrava
