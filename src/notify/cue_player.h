#pragma once
#include <string>

namespace kestrava {

// Plays a sound cue ("hit", "upl", "del", "err") to its end; silent on any failure.
class CuePlayer {
 public:
  virtual ~CuePlayer() = default;
  virtual void Play(const std::string& cueName) = 0;
};

}  // namespace kestrava
