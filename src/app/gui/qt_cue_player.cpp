#include "app/gui/qt_cue_player.h"

#include <QAudioDevice>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>
#include <algorithm>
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

// How long a wave file plays, from its header; zero when it cannot be read.
std::chrono::milliseconds WaveDuration(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray header = file.read(12);
  if (header.size() < 12 || !header.startsWith("RIFF") || header.mid(8, 4) != "WAVE") return {};
  const auto le32 = [](const QByteArray& bytes, int at) {
    return static_cast<quint32>(static_cast<quint8>(bytes[at])) |
           static_cast<quint32>(static_cast<quint8>(bytes[at + 1])) << 8 |
           static_cast<quint32>(static_cast<quint8>(bytes[at + 2])) << 16 |
           static_cast<quint32>(static_cast<quint8>(bytes[at + 3])) << 24;
  };
  quint32 byteRate = 0;
  while (true) {
    const QByteArray chunk = file.read(8);
    if (chunk.size() < 8) return {};
    const quint32 size = le32(chunk, 4);
    if (chunk.startsWith("fmt ")) {
      const QByteArray format = file.read(size + (size & 1));
      if (format.size() < 12) return {};
      byteRate = le32(format, 8);
    } else if (chunk.startsWith("data")) {
      if (byteRate == 0) return {};
      return std::chrono::milliseconds(static_cast<qint64>(size) * 1000 / byteRate);
    } else if (!file.seek(file.pos() + size + (size & 1))) {
      return {};
    }
  }
}

// Starts the cue on the window's thread; state->Finish() runs once it has ended or failed.
void StartCue(const QString& file, std::chrono::milliseconds bound, const std::shared_ptr<CueState>& state) {
  // Without a sound output there is nothing to wait for.
  if (QMediaDevices::defaultAudioOutput().isNull()) {
    state->Finish();
    return;
  }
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

QtCuePlayer::QtCuePlayer(std::vector<std::string> folders, GuiThreadCaller& gui, std::chrono::milliseconds bound)
    : folders_(std::move(folders)), gui_(gui), bound_(bound) {}

void QtCuePlayer::Play(const std::string& cueName) {
  const std::string file = FindCueFile(folders_, cueName);
  if (file.empty()) return;
  auto state = std::make_shared<CueState>();
  const QString path = QString::fromStdString(file);
  const std::chrono::milliseconds duration = WaveDuration(path);
  if (duration.count() <= 0) return;  // not a wave file we can play
  // The cue's own length and a second for the device, never more than the bound.
  const auto bound = std::min(bound_, duration + std::chrono::milliseconds(1000));
  if (gui_.OnGuiThread()) {
    QEventLoop loop;
    StartCue(path, bound, state);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      std::lock_guard lock(state->mutex);
      if (state->done) loop.quit();
    });
    poll.start(20);
    loop.exec();
    return;
  }
  gui_.Post([path, bound, state] { StartCue(path, bound, state); });
  // Waits in slices so that the end of the program releases it at once.
  const auto deadline = std::chrono::steady_clock::now() + bound + std::chrono::seconds(1);
  std::unique_lock lock(state->mutex);
  while (!state->done && !gui_.ShuttingDown() && std::chrono::steady_clock::now() < deadline) {
    state->cv.wait_for(lock, std::chrono::milliseconds(100));
  }
}

}  // namespace kestrava
