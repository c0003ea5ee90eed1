#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/baseline.h"

namespace kestrava {

// A server that refuses a file now may accept it in a minute or only tomorrow: retrying at every
// poll would fill the log, retrying rarely would leave the mirror stale. So the gap doubles with
// each failure in a row and is capped.
inline constexpr int kLongestRetryGapSeconds = 3600;

// How many polls lie between the attempt that failed for the given time in a row and the next
// one: 1 (the next poll) after the first failure, then 2, 4, 8 … but never more than one hour.
int RetryGapPolls(std::uint32_t failures, int intervalSeconds);

// The transfers that failed and are still to be done, keyed by local path. Owned by the engine
// thread.
class PendingTransfers {
 public:
  // Due now: an upload whose file changed since it failed is always due; otherwise its turn in
  // the schedule. A transfer not due only counts this poll towards its turn (nothing is logged).
  bool Due(std::string_view path, std::int64_t mtimeNs, std::int64_t size);
  bool DueDeletion(std::string_view path);

  // The transfer failed again (failures in a row + 1; the next try waits accordingly).
  void Failed(const std::string& path, bool deletion, std::int64_t mtimeNs, std::int64_t size, int intervalSeconds);
  // The file changed while it was sent: nothing was published, try again at the next poll
  // without counting a failure.
  void Retry(const std::string& path, bool deletion, std::int64_t mtimeNs, std::int64_t size);
  // Done, or no longer wanted. True when there was an entry.
  bool Remove(std::string_view path);

  // Some transfer would be tried at the next poll.
  bool AnyDue() const;
  // A poll that looked at nothing (nothing changed, nothing due) still counts towards every
  // transfer's turn.
  void SkipPoll();

  bool Contains(std::string_view path) const { return entries_.contains(std::string(path)); }
  std::size_t Size() const { return entries_.size(); }
  void Clear() { entries_.clear(); }

  // For the baseline file. Restored transfers are all due at the first poll.
  std::vector<PendingTransfer> Export() const;
  void Import(const std::vector<PendingTransfer>& pending);

 private:
  struct Entry {
    PendingTransfer record;
    int pollsToWait = 0;
  };
  bool TakeTurn(Entry& entry);
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace kestrava
