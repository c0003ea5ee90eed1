/*
 * Runs work on the thread that created the caller. There it runs at once; from any other thread it
 * is queued on a private QObject that lives on that thread. The shuttingDown_ flag, guarded by
 * mutex_, decides whether queued work still runs, and it releases every waiter.
 */
#include "app/gui/gui_thread.h"

#include <QThread>

namespace kestrava {

GuiThreadCaller::GuiThreadCaller() : context_(std::make_unique<QObject>()) {}

GuiThreadCaller::~GuiThreadCaller() { BeginShutdown(); }

bool GuiThreadCaller::OnGuiThread() const { return QThread::currentThread() == context_->thread(); }

bool GuiThreadCaller::ShuttingDown() const {
  std::lock_guard lock(mutex_);
  return shuttingDown_;
}

void GuiThreadCaller::Post(std::function<void()> work) {
  if (OnGuiThread()) {
    work();
    return;
  }
  QMetaObject::invokeMethod(
      context_.get(),
      [this, work = std::move(work)] {
        if (!ShuttingDown()) work();
      },
      Qt::QueuedConnection);
}

bool GuiThreadCaller::CallAndWait(std::function<void()> work) {
  if (OnGuiThread()) {
    work();
    return true;
  }
  // Shared with the queued work, so a waiter released by shutdown can return while the work still
  // holds the flag it sets.
  auto pending = std::make_shared<Pending>();
  {
    std::lock_guard lock(mutex_);
    // Once shutdown has begun, nothing is queued and the call fails at once.
    if (shuttingDown_) return false;
  }
  QMetaObject::invokeMethod(
      context_.get(),
      [this, pending, work = std::move(work)] {
        if (!ShuttingDown()) work();
        {
          std::lock_guard lock(mutex_);
          pending->done = true;
        }
        finished_.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return pending->done || shuttingDown_; });
  // After shutdown the result is false, even if the work did finish.
  return pending->done && !shuttingDown_;
}

void GuiThreadCaller::BeginShutdown() {
  {
    std::lock_guard lock(mutex_);
    shuttingDown_ = true;
  }
  finished_.notify_all();
}

}  // namespace kestrava
