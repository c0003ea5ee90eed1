#pragma once
#include <QObject>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace kestrava {

// Hands work from the engine thread to the window's thread. Work runs in the order it was
// handed over. A caller that waits is released when its work is done or when shutdown begins,
// so ending the program never deadlocks against an engine thread that waits for the user.
// Create and destroy it on the window's thread; queued work still pending then is dropped.
class GuiThreadCaller {
 public:
  GuiThreadCaller();
  ~GuiThreadCaller();
  GuiThreadCaller(const GuiThreadCaller&) = delete;
  GuiThreadCaller& operator=(const GuiThreadCaller&) = delete;

  bool OnGuiThread() const;

  // On the window's thread the work runs at once; otherwise it is queued and the call returns.
  void Post(std::function<void()> work);

  // On the window's thread the work runs at once; otherwise it is queued and waited for. False
  // when shutdown released the wait (the work may then not have run, or not to its end).
  bool CallAndWait(std::function<void()> work);

  // Releases every waiting caller; work queued afterwards is not run.
  void BeginShutdown();
  bool ShuttingDown() const;

 private:
  struct Pending {
    bool done = false;
  };

  std::unique_ptr<QObject> context_;
  mutable std::mutex mutex_;
  std::condition_variable finished_;
  bool shuttingDown_ = false;
};

}  // namespace kestrava
