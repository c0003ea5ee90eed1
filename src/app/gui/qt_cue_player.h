#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "app/cli/data_files.h"  // FindCueFile
#include "notify/cue_player.h"

namespace kestrava {

class GuiThreadCaller;

// Plays cues with Qt Multimedia. The sound object lives on the window's thread; a caller on the
// engine thread waits until the cue has played (its length plus a second, at most `bound`), so a
// transfer goes on after its cue as it always did, while the window stays responsive. Silent on
// any failure; without a sound output it returns at once.
class QtCuePlayer final : public CuePlayer {
 public:
  QtCuePlayer(std::vector<std::string> folders, GuiThreadCaller& gui,
              std::chrono::milliseconds bound = std::chrono::seconds(10));
  void Play(const std::string& cueName) override;

 private:
  std::vector<std::string> folders_;
  GuiThreadCaller& gui_;
  std::chrono::milliseconds bound_;
};

}  // namespace kestrava
