/*
 * Keeps the failed transfers still to be done, keyed by local path, with how many polls each must
 * still wait. At each poll, Due or DueDeletion decides per path; a transfer that is not due spends
 * one poll of its wait there, and SkipPoll spends one for every entry. Failed sets the wait from
 * RetryGapPolls, Retry clears it, and Remove drops the entry. Export and Import carry the records
 * through the baseline file with every wait reset to zero.
 */
#include "engine/retry_schedule.h"

#include <algorithm>

namespace kestrava {

int RetryGapPolls(std::uint32_t failures, int intervalSeconds) {
  // The cap in polls is the hour divided by the interval, at least 1: an interval of 60 s gives 60
  // polls, 7200 s gives 1. The fourth failure gives 1 << 3 = 8 polls, and from the 32nd on the cap
  // is returned without shifting.
  const int longest = std::max(1, kLongestRetryGapSeconds / std::max(1, intervalSeconds));
  if (failures <= 1) return 1;
  if (failures > 31) return longest;
  const std::int64_t gap = std::int64_t(1) << (failures - 1);
  return static_cast<int>(std::min<std::int64_t>(gap, longest));
}

bool PendingTransfers::TakeTurn(Entry& entry) {
  if (entry.pollsToWait <= 0) return true;
  --entry.pollsToWait;
  return false;
}

bool PendingTransfers::Due(std::string_view path, std::int64_t mtimeNs, std::int64_t size) {
  const auto found = entries_.find(std::string(path));
  if (found == entries_.end()) return true;
  Entry& entry = found->second;
  // A file whose time or size differ from the failed attempt's, or a path whose entry was a
  // deletion, is due at once and its wait is cleared.
  if (entry.record.deletion || entry.record.mtimeNs != mtimeNs || entry.record.size != size) {
    entry.pollsToWait = 0;
    return true;
  }
  return TakeTurn(entry);
}

bool PendingTransfers::DueDeletion(std::string_view path) {
  const auto found = entries_.find(std::string(path));
  if (found == entries_.end()) return true;
  Entry& entry = found->second;
  if (!entry.record.deletion) {
    entry.pollsToWait = 0;
    return true;
  }
  return TakeTurn(entry);
}

void PendingTransfers::Failed(const std::string& path, bool deletion, std::int64_t mtimeNs, std::int64_t size,
                              int intervalSeconds) {
  Entry& entry = entries_[path];
  // An entry just made by operator[] has an empty path, so it starts at 1. An upload after a
  // failed deletion also starts at 1. Third failure at 60 s: RetryGapPolls gives 4, the wait is 3,
  // and the fourth poll tries again.
  const bool sameTransfer = entry.record.path == path && entry.record.deletion == deletion;
  entry.record = {path, deletion, sameTransfer ? entry.record.failures + 1 : 1u, mtimeNs, size};
  // The gap counts polls after this one; the next poll is the first of them.
  entry.pollsToWait = RetryGapPolls(entry.record.failures, intervalSeconds) - 1;
}

void PendingTransfers::Retry(const std::string& path, bool deletion, std::int64_t mtimeNs, std::int64_t size) {
  Entry& entry = entries_[path];
  // The count in a row is kept, even when the kind of transfer differs.
  const std::uint32_t failures = entry.record.path == path ? entry.record.failures : 0;
  entry.record = {path, deletion, failures, mtimeNs, size};
  entry.pollsToWait = 0;
}

bool PendingTransfers::AnyDue() const {
  return std::any_of(entries_.begin(), entries_.end(), [](const auto& entry) { return entry.second.pollsToWait <= 0; });
}

void PendingTransfers::SkipPoll() {
  for (auto& [path, entry] : entries_) TakeTurn(entry);
}

bool PendingTransfers::Remove(std::string_view path) { return entries_.erase(std::string(path)) > 0; }

std::vector<PendingTransfer> PendingTransfers::Export() const {
  std::vector<PendingTransfer> out;
  out.reserve(entries_.size());
  for (const auto& [path, entry] : entries_) out.push_back(entry.record);
  // Sorted by path, so the exported order does not depend on the hash map.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return out;
}

void PendingTransfers::Import(const std::vector<PendingTransfer>& pending) {
  entries_.clear();
  for (const PendingTransfer& record : pending) entries_[record.path] = Entry{record, 0};
}

}  // namespace kestrava
