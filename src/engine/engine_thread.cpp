#include "engine/engine_thread.h"

namespace kestrava {

void EngineThread::Start() {
  std::lock_guard lock(mutex_);
  if (alive_ || stop_) return;
  alive_ = true;
  thread_ = std::thread([this] { Run(); });
}

void EngineThread::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void EngineThread::WaitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return (jobs_.empty() && !running_) || !alive_; });
}

void EngineThread::Stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    dropped.swap(jobs_);
  }
  wake_.notify_one();
  if (thread_.joinable()) {
    // From a job itself the thread cannot wait for its own end; it ends after that job.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  idle_.notify_all();
  // Dropped jobs are destroyed here, outside the lock.
}

void EngineThread::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (stop_) break;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    running_ = true;
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
    running_ = false;
    if (jobs_.empty()) idle_.notify_all();
  }
  running_ = false;
  alive_ = false;
  idle_.notify_all();
}

}  // namespace kestrava
