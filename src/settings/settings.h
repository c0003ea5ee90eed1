#pragma once
#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava {

// The eight text fields, by their stored index.
enum class Field { ServerName = 0, RemoteDir, UserName, Password, LocalFolder, TextTypes, IgnorePatterns, BinaryTypes };
inline constexpr int kFieldCount = 8;

enum class Check { PassivFtp = 0, NoSubDir, KestravaActive, IgnoreErrors, PlaySounds, ConfirmDelete, AutoStart };
inline constexpr int kCheckCount = 7;

enum class Choice { Interval = 0, Case };
inline constexpr int kChoiceCount = 2;

struct SettingsChange {
  enum class Kind { Text, Check, Choice, Advanced } kind;
  int index;  // Field, Check or Choice as int; for Advanced the position in AdvancedOptions()
};

// The live settings: one object owned by the program, read by the engine thread at each use.
// Every setter notifies subscribers on the calling thread, after the lock is released, and only
// when the value really changed: a check box handler runs exactly when its state changes.
class Settings {
 public:
  using Listener = std::function<void(const SettingsChange&)>;

  std::string Text(Field f) const;
  // A tab can never stand in a field (it separates the stored fields): it becomes a blank.
  void SetText(Field f, std::string text);

  bool Checked(Check c) const;
  void SetChecked(Check c, bool on);

  int Selected(Choice c) const;  // -1: nothing selected
  void Select(Choice c, int position);

  // The options of the section [Erweitert] (see advanced_options.h): the stored value, or the
  // option's default when none was set. Unknown keys read as empty and are not kept.
  std::string Advanced(std::string_view key) const;
  bool AdvancedFlag(std::string_view key) const;
  void SetAdvanced(std::string_view key, std::string value);

  // Returns an id for Unsubscribe. Listeners may change settings themselves (nested changes).
  int Subscribe(Listener listener);
  void Unsubscribe(int id);

 private:
  void Notify(const SettingsChange& change);

  mutable std::mutex mutex_;
  std::array<std::string, kFieldCount> texts_{};
  std::array<bool, kCheckCount> checks_{};
  std::array<int, kChoiceCount> choices_{0, 0};
  std::map<int, std::string> advanced_;  // by position in AdvancedOptions()

  std::mutex listenersMutex_;
  std::vector<std::pair<int, Listener>> listeners_;
  int nextListenerId_ = 1;
};

}  // namespace kestrava
