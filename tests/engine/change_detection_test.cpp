/*
 * Checks the snapshot comparison against a brute-force search, and pins down exactly what counts
 * as a change. Random pairs of file lists are compared both ways and must give the same changed
 * and vanished indexes in the same order. A current entry counts as changed unless some snapshot
 * entry has the same path, time and size. A snapshot entry has vanished when no current entry has
 * its path.
 */
#include "engine/change_detection.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kestrava {
namespace {

// The comparison as a plain search from the start of the other list, for each entry.
struct LinearAnswers {
  std::vector<std::size_t> changed;   // indexes into current, in order
  std::vector<std::size_t> vanished;  // indexes into snapshot, in order
};

// The reference answer, quadratic: each current entry scans the whole snapshot and stops at the
// first entry equal in path, time and size. The vanished check compares paths only, so a file
// whose time or size changed is changed but not vanished.
LinearAnswers SearchLinearly(const FileList& snapshot, const FileList& current) {
  LinearAnswers answers;
  for (std::size_t i = 0; i < current.Size(); ++i) {
    bool found = false;
    for (std::size_t j = 0; j < snapshot.Size() && !found; ++j) {
      found = snapshot.Path(j) == current.Path(i) && snapshot.At(j).mtimeNs == current.At(i).mtimeNs &&
              snapshot.At(j).size == current.At(i).size;
    }
    if (!found) answers.changed.push_back(i);
  }
  for (std::size_t j = 0; j < snapshot.Size(); ++j) {
    bool found = false;
    for (std::size_t i = 0; i < current.Size() && !found; ++i) found = current.Path(i) == snapshot.Path(j);
    if (!found) answers.vanished.push_back(j);
  }
  return answers;
}

LinearAnswers CompareWithIndex(const FileList& snapshot, const FileList& current) {
  LinearAnswers answers;
  SnapshotComparison comparison(snapshot);
  // Every current entry goes through Unchanged before any Vanished call. Vanished is given no
  // other view of the current list, so the path-only answer it must match depends on this order.
  for (std::size_t i = 0; i < current.Size(); ++i) {
    if (!comparison.Unchanged(current.At(i))) answers.changed.push_back(i);
  }
  for (std::size_t j = 0; j < snapshot.Size(); ++j) {
    if (comparison.Vanished(j)) answers.vanished.push_back(j);
  }
  return answers;
}

// Few names, times and sizes, so that equal paths with other times, case-only differences and
// (in the snapshot) repeated paths all occur.
FileList RandomList(std::mt19937& random, std::size_t count) {
  static const char* const kNames[] = {"/w/a.htm", "/w/A.htm", "/w/b.htm", "/w/s/a.htm", "/w/s/c.gif",
                                       "/w/d.php", "/w/e",     "/w/é.htm", "/w/f.txt",   "/w/s/t/g.htm"};
  FileList list;
  for (std::size_t n = 0; n < count; ++n) {
    // Times are 0, 1'000'000'001 or 2'000'000'002 ns and sizes 0 or 1, so one path recurs with
    // equal or differing time and size.
    list.Add(kNames[random() % 10], "", static_cast<std::int64_t>(random() % 3) * 1'000'000'001LL,
             static_cast<std::int64_t>(random() % 2));
  }
  return list;
}

TEST(SnapshotComparisonTest, FindsTheSameChangesInTheSameOrderAsALinearSearch) {
  // A fixed seed makes a failing round reproducible. Counts run from 0 to 11, so empty lists occur
  // on either side.
  std::mt19937 random(20240611);
  for (int round = 0; round < 500; ++round) {
    const FileList snapshot = RandomList(random, random() % 12);
    const FileList current = RandomList(random, random() % 12);
    const LinearAnswers expected = SearchLinearly(snapshot, current);
    const LinearAnswers actual = CompareWithIndex(snapshot, current);
    ASSERT_EQ(actual.changed, expected.changed) << "round " << round;
    ASSERT_EQ(actual.vanished, expected.vanished) << "round " << round;
  }
}

// Times compare to the nanosecond: a time 1 ns away from the stored one is already a change, with
// no rounding to whole seconds.
TEST(SnapshotComparisonTest, ATimeDifferenceBelowOneSecondOrASizeDifferenceIsAChange) {
  FileList snapshot;
  snapshot.Add("/w/", "a.htm", 1'000'000'000, 10);
  snapshot.Add("/w/", "b.htm", 1'000'000'000, 10);
  snapshot.Add("/w/", "c.htm", 1'000'000'000, 10);
  SnapshotComparison comparison(snapshot);
  EXPECT_FALSE(comparison.Unchanged({"/w/a.htm", 1'000'000'001, 10}));  // saved again within the second
  EXPECT_FALSE(comparison.Unchanged({"/w/b.htm", 1'000'000'000, 11}));
  EXPECT_TRUE(comparison.Unchanged({"/w/c.htm", 1'000'000'000, 10}));
  EXPECT_FALSE(comparison.Unchanged({"/w/C.htm", 1'000'000'000, 10}));  // letter case counts
}

}  // namespace
}  // namespace kestrava
