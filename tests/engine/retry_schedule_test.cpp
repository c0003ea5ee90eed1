/*
 * Checks RetryGapPolls, PendingTransfers and IsMassDeletion. The retry gap doubles with each
 * failure in a row and is capped at one hour's worth of polls. PendingTransfers counts failures
 * per path: each Due or DueDeletion call that returns false counts as one skipped poll, and a
 * changed file or an imported entry is due at once. The mass-deletion rule holds a poll's
 * deletions back only when they are more than half of the baseline and at least ten.
 */
#include "engine/retry_schedule.h"

#include <gtest/gtest.h>

#include "engine/poller.h"

namespace kestrava {
namespace {

// Failures in a row, interval in seconds, and the number of polls to wait.
struct GapCase {
  std::uint32_t failures;
  int interval;
  int polls;
};

class RetryGapTest : public ::testing::TestWithParam<GapCase> {};

TEST_P(RetryGapTest, DoublesFromTheNextPollAndStaysWithinAnHour) {
  EXPECT_EQ(RetryGapPolls(GetParam().failures, GetParam().interval), GetParam().polls);
}

// For example, 11 failures at 3 s give 2^10 = 1024 polls. 12 would give 2048 but stop at 1200,
// since 1200 × 3 s = 3600 s. At 60 s, 7 failures would give 64 but stop at 60. Huge counts stay at
// the cap.
INSTANTIATE_TEST_SUITE_P(Cases, RetryGapTest,
                         ::testing::Values(GapCase{1, 3, 1}, GapCase{2, 3, 2}, GapCase{3, 3, 4}, GapCase{4, 3, 8},
                                           GapCase{11, 3, 1024}, GapCase{12, 3, 1200},  // 1200 × 3 s = one hour
                                           GapCase{4000000000u, 3, 1200}, GapCase{6, 60, 32}, GapCase{7, 60, 60},
                                           GapCase{2, 3600, 1},
                                           GapCase{5, 7200, 1}));  // an interval beyond the hour: every poll

TEST(PendingTransfersTest, WaitsItsTurnButAChangedFileOrARestartIsDueAtOnce) {
  PendingTransfers pending;
  EXPECT_TRUE(pending.Due("/w/a.htm", 10, 1));  // nothing pending: due
  pending.Failed("/w/a.htm", false, 10, 1, 3);
  EXPECT_TRUE(pending.Due("/w/a.htm", 10, 1));  // the next poll
  pending.Failed("/w/a.htm", false, 10, 1, 3);
  pending.Failed("/w/a.htm", false, 10, 1, 3);  // third failure in a row: three polls wait
  EXPECT_FALSE(pending.Due("/w/a.htm", 10, 1));
  EXPECT_FALSE(pending.Due("/w/a.htm", 10, 1));
  EXPECT_TRUE(pending.Due("/w/a.htm", 11, 1));  // changed locally: at once

  pending.Failed("/w/b.htm", true, 0, 0, 3);
  pending.Failed("/w/b.htm", true, 0, 0, 3);
  // Two failures give a gap of two: one call returns false, then the next is due.
  EXPECT_FALSE(pending.DueDeletion("/w/b.htm"));
  EXPECT_TRUE(pending.DueDeletion("/w/b.htm"));

  PendingTransfers restarted;
  // Export and Import round-trip the entries unchanged.
  restarted.Import(pending.Export());
  EXPECT_EQ(restarted.Export(), pending.Export());
  pending.Failed("/w/a.htm", false, 11, 1, 3);
  restarted.Import(pending.Export());
  // The fourth failure would mean a long wait, but an imported entry is due at once while its
  // failure count of 4 is kept.
  EXPECT_TRUE(restarted.Due("/w/a.htm", 11, 1));
  EXPECT_EQ(restarted.Export()[0].failures, 4u);

  pending.Retry("/w/c.htm", false, 5, 5);  // changed while sent: no failure counted
  EXPECT_TRUE(pending.Due("/w/c.htm", 5, 5));
  // Remove returns true for an entry that existed.
  EXPECT_TRUE(pending.Remove("/w/c.htm"));
  EXPECT_FALSE(pending.Contains("/w/c.htm"));
}

struct MassCase {
  std::size_t deletions;
  std::size_t baseline;
  bool held;
};

class MassDeletionTest : public ::testing::TestWithParam<MassCase> {};

TEST_P(MassDeletionTest, MoreThanHalfAndAtLeastTenFilesAreHeld) {
  EXPECT_EQ(IsMassDeletion(GetParam().deletions, GetParam().baseline), GetParam().held);
}

// 10 of 20 is exactly half and is not held, while 11 of 20 and 10 of 19 are. 9 of 9 is all the
// files but fewer than ten. 0 of 0 holds nothing.
INSTANTIATE_TEST_SUITE_P(Edges, MassDeletionTest,
                         ::testing::Values(MassCase{10, 20, false},  // exactly half
                                           MassCase{11, 20, true}, MassCase{10, 19, true},
                                           MassCase{9, 9, false},  // all, but fewer than ten
                                           MassCase{10, 10, true}, MassCase{3, 20, false},
                                           MassCase{50001, 100000, true}, MassCase{0, 0, false}));

}  // namespace
}  // namespace kestrava
