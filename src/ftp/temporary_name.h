#pragma once
#include <string>

namespace kestrava {

// Names for the copy an upload writes before it is renamed over the target, the same for every
// protocol: a dot name, which web servers commonly refuse to serve, unique per upload and, through
// the process id and a random salt, across programs and machines writing to one account.
class TemporaryNames {
 public:
  TemporaryNames();
  std::string Next();

 private:
  unsigned int salt_;
  unsigned long uploads_ = 0;
};

}  // namespace kestrava
