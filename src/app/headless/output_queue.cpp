#include "app/headless/output_queue.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kestrava {

struct OutputQueue::State {
  int fd = -1;
  std::size_t maxBytes = 0;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> lines;
  std::size_t bytes = 0;
  std::size_t dropped = 0;
  bool stopping = false;
  bool finished = false;
  std::thread writer;

  // The next text to write, or false once stopping and nothing is left.
  bool Next(std::string& text) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return !lines.empty() || stopping; });
    if (lines.empty()) return false;
    if (dropped > 0) {
      text = "[" + std::to_string(dropped) +
             " Zeilen der Ausgabe ausgelassen, weil sie nicht gelesen wurde; das Protokoll enthält sie.]\n";
      dropped = 0;
      return true;
    }
    text = std::move(lines.front());
    lines.pop_front();
    bytes -= text.size();
    return true;
  }

  void Run() {
    std::string text;
    while (Next(text)) {
      std::size_t done = 0;
      while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // a closed or broken output: the line is lost, the program goes on
        done += static_cast<std::size_t>(n);
      }
      changed.notify_all();
    }
    std::lock_guard lock(mutex);
    finished = true;
    changed.notify_all();
  }
};

OutputQueue::OutputQueue(int fd, std::size_t maxBytes) : state_(std::make_shared<State>()) {
  state_->fd = fd;
  state_->maxBytes = maxBytes;
  // The thread keeps the state alive should it be abandoned in a write that never returns.
  state_->writer = std::thread([state = state_] { state->Run(); });
}

OutputQueue::~OutputQueue() { Stop(std::chrono::milliseconds(0)); }

void OutputQueue::PushLine(const std::string& text) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    if (state_->bytes + text.size() + 1 > state_->maxBytes) {
      ++state_->dropped;
      return;
    }
    state_->lines.push_back(text + "\n");
    state_->bytes += text.size() + 1;
  }
  state_->changed.notify_all();
}

void OutputQueue::Stop(std::chrono::milliseconds grace) {
  if (!state_->writer.joinable()) return;
  std::unique_lock lock(state_->mutex);
  // What is queued still goes out while the descriptor takes it.
  state_->changed.wait_for(lock, grace, [this] { return state_->lines.empty() || state_->finished; });
  state_->stopping = true;
  state_->changed.notify_all();
  const bool finished =
      state_->changed.wait_for(lock, std::chrono::milliseconds(50), [this] { return state_->finished; });
  lock.unlock();
  if (finished) {
    state_->writer.join();
  } else {
    state_->writer.detach();
  }
}

}  // namespace kestrava
