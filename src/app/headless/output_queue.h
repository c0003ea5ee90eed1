#pragma once
#include <chrono>
#include <memory>
#include <string>

namespace kestrava {

// Lines for stdout or stderr, written by a thread of their own: a pipe nobody reads or a terminal
// stopped with Ctrl-S never holds up the engine. The queue is bounded; when it is full, lines are
// dropped, and once output flows again one line says how many.
class OutputQueue {
 public:
  explicit OutputQueue(int fd, std::size_t maxBytes = 256 * 1024);
  ~OutputQueue();  // Stop(0)
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;

  // Queues the text and a line end; never waits for the descriptor.
  void PushLine(const std::string& text);

  // Gives the writer at most `grace` to write what is queued, then leaves it: a writer stuck on a
  // full pipe is abandoned, never waited for.
  void Stop(std::chrono::milliseconds grace);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kestrava
