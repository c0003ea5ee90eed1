#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrava {

// The engine's own thread: runs posted jobs one after another, in posting order. Every scan,
// poll and transfer runs here, so a snapshot never changes under a running comparison.
class EngineThread {
 public:
  EngineThread() = default;
  EngineThread(const EngineThread&) = delete;
  EngineThread& operator=(const EngineThread&) = delete;
  ~EngineThread() { Stop(); }

  void Start();
  void Post(std::function<void()> job);
  // Returns when no job is queued or running. Must not be called from a job.
  void WaitIdle();
  // Drops the jobs not yet started, waits for the running one, ends the thread.
  void Stop();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> jobs_;
  bool running_ = false;  // a job is executing
  bool stop_ = false;
  bool alive_ = false;  // the thread runs its loop
  std::thread thread_;
};

}  // namespace kestrava
