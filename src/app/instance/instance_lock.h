#pragma once
#include <memory>
#include <string>

namespace kestrava {

// One engine per settings file. The lock lives as long as the object; the kernel releases it
// when the process dies, so a crash never blocks the next start.
class InstanceLock {
 public:
  enum class Result { Acquired, HeldElsewhere, Unavailable };

  virtual ~InstanceLock() = default;

  // Tries once, without waiting. Unavailable: no lock folder could be made (the caller runs
  // without a lock rather than not at all); the object is then null.
  static std::unique_ptr<InstanceLock> TryAcquire(const std::string& settingsFile, Result& result);
};

// The same text for every way of naming one settings file (relative, through links, a legacy
// ".INI" name that start-up renames): the key of its lock and of the window's wake-up channel.
std::string InstanceKey(const std::string& settingsFile);

}  // namespace kestrava
