/*
 * Polls the socket's count of unsent bytes through the Linux SIOCOUTQ ioctl every 50 ms until it
 * falls to kSendQueueSettled, stalls, or the caller cancels.
 */
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <thread>

#include "ftp/send_queue.h"

namespace kestrava {

bool WaitForSendQueueToDrain(int socket, std::chrono::seconds stallLimit, const std::function<bool()>& cancelled) {
  using Clock = std::chrono::steady_clock;
  int queued = 0;
  if (::ioctl(socket, SIOCOUTQ, &queued) != 0) return true;
  auto lastMove = Clock::now();
  while (queued > kSendQueueSettled) {
    if (cancelled()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int now = 0;
    if (::ioctl(socket, SIOCOUTQ, &now) != 0) return true;
    // Only a drop counts as progress; an unchanged or growing count lets the stall time run on.
    if (now < queued) lastMove = Clock::now();
    if (Clock::now() - lastMove >= stallLimit) return true;
    queued = now;
  }
  return true;
}

}  // namespace kestrava
