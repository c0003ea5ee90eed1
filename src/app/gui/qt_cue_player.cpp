#include "app/gui/qt_cue_player.h"

#include <QDir>
#include <QEventLoop>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/gui/gui_thread.h"
#include "util/text.h"

namespace kestrava {
namespace {

// Shared between the waiting caller and the sound object on the window's thread.
struct CueState {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;

  void Finish() {
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    cv.notify_all();
  }
};

// Starts the cue on the window's thread; state->Finish() runs once it has ended or failed.
void StartCue(const QString& file, std::chrono::milliseconds bound, const std::shared_ptr<CueState>& state) {
  auto* effect = new QSoundEffect;
  auto ended = [effect, state] {
    state->Finish();
    effect->deleteLater();
  };
  QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect, ended] {
    if (effect->status() == QSoundEffect::Error) ended();
  });
  QObject::connect(effect, &QSoundEffect::playingChanged, effect, [effect, ended] {
    if (!effect->isPlaying() && effect->status() != QSoundEffect::Loading) ended();
  });
  // A sound that never reports its end is given up after the bound.
  QTimer::singleShot(bound, effect, ended);
  effect->setSource(QUrl::fromLocalFile(file));
  effect->play();
}

}  // namespace

std::string FindCueFile(const std::vector<std::string>& folders, const std::string& cueName) {
  const std::string wanted = ToLowerAscii(cueName + ".WAV");
  for (const auto& folder : folders) {
    const QDir dir(QString::fromStdString(folder));
    const QString exact = dir.filePath(QString::fromStdString(cueName + ".WAV"));
    if (QFileInfo(exact).isFile()) return exact.toStdString();
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Readable)) {
      if (ToLowerAscii(entry.toStdString()) == wanted) return dir.filePath(entry).toStdString();
    }
  }
  return {};
}

QtCuePlayer::QtCuePlayer(std::vector<std::string> folders, GuiThreadCaller& gui, std::chrono::milliseconds bound)
    : folders_(std::move(folders)), gui_(gui), bound_(bound) {}

void QtCuePlayer::Play(const std::string& cueName) {
  const std::string file = FindCueFile(folders_, cueName);
  if (file.empty()) return;
  auto state = std::make_shared<CueState>();
  const QString path = QString::fromStdString(file);
  if (gui_.OnGuiThread()) {
    QEventLoop loop;
    StartCue(path, bound_, state);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      std::lock_guard lock(state->mutex);
      if (state->done) loop.quit();
    });
    poll.start(20);
    loop.exec();
    return;
  }
  const auto bound = bound_;
  gui_.Post([path, bound, state] { StartCue(path, bound, state); });
  // Waits in slices so that the end of the program releases it at once.
  const auto deadline = std::chrono::steady_clock::now() + bound_ + std::chrono::seconds(1);
  std::unique_lock lock(state->mutex);
  while (!state->done && !gui_.ShuttingDown() && std::chrono::steady_clock::now() < deadline) {
    state->cv.wait_for(lock, std::chrono::milliseconds(100));
  }
}

}  // namespace kestrava
