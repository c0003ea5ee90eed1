#pragma once
#include <chrono>
#include <functional>

namespace kestrava {

// Bytes that may stay queued when WaitForSendQueueToDrain returns: even a very slow server reads
// that much well within any reply limit, and small uploads never wait at all.
inline constexpr int kSendQueueSettled = 64 * 1024;

// Waits until the kernel has handed all but kSendQueueSettled bytes queued on the TCP socket to
// the peer, as long as the queue keeps shrinking: returns true when it has settled or has not moved
// for `stallLimit` (the caller's time limits take over from there), false when `cancelled` says so.
// Returns at once where the queue cannot be read.
bool WaitForSendQueueToDrain(int socket, std::chrono::seconds stallLimit, const std::function<bool()>& cancelled);

}  // namespace kestrava
