/*
 * Holds the live settings behind one mutex and tells subscribers about each real change. Getters
 * return a copy taken under mutex_; setters compare and store under it, then call Notify only
 * after releasing it, so a listener can read or set settings without deadlock. Listeners sit
 * behind their own mutex.
 */
#include "settings/settings.h"

#include <algorithm>

#include "settings/advanced_options.h"

namespace kestrava {

std::string Settings::Text(Field f) const {
  std::lock_guard lock(mutex_);
  return texts_[static_cast<int>(f)];
}

void Settings::SetText(Field f, std::string text) {
  // Done before the comparison, so "a\tb" against a stored "a b" counts as no change and notifies
  // nobody.
  std::replace(text.begin(), text.end(), '\t', ' ');
  {
    std::lock_guard lock(mutex_);
    auto& slot = texts_[static_cast<int>(f)];
    if (slot == text) return;
    slot = std::move(text);
  }
  Notify({SettingsChange::Kind::Text, static_cast<int>(f)});
}

bool Settings::Checked(Check c) const {
  std::lock_guard lock(mutex_);
  return checks_[static_cast<int>(c)];
}

void Settings::SetChecked(Check c, bool on) {
  {
    std::lock_guard lock(mutex_);
    auto& slot = checks_[static_cast<int>(c)];
    if (slot == on) return;
    slot = on;
  }
  Notify({SettingsChange::Kind::Check, static_cast<int>(c)});
}

int Settings::Selected(Choice c) const {
  std::lock_guard lock(mutex_);
  return choices_[static_cast<int>(c)];
}

void Settings::Select(Choice c, int position) {
  {
    std::lock_guard lock(mutex_);
    auto& slot = choices_[static_cast<int>(c)];
    if (slot == position) return;
    slot = position;
  }
  Notify({SettingsChange::Kind::Choice, static_cast<int>(c)});
}

std::string Settings::Advanced(std::string_view key) const {
  const int index = AdvancedOptionIndex(key);
  if (index < 0) return {};
  std::lock_guard lock(mutex_);
  const auto found = advanced_.find(index);
  // No stored value reads as the option's default from AdvancedOptions().
  return found != advanced_.end() ? found->second : AdvancedOptions()[static_cast<std::size_t>(index)].defaultValue;
}

// Only the exact text "1" is true; "01" or "true" read as false.
bool Settings::AdvancedFlag(std::string_view key) const { return Advanced(key) == "1"; }

void Settings::SetAdvanced(std::string_view key, std::string value) {
  const int index = AdvancedOptionIndex(key);
  if (index < 0) return;
  {
    std::lock_guard lock(mutex_);
    const auto found = advanced_.find(index);
    const std::string current =
        found != advanced_.end() ? found->second : AdvancedOptions()[static_cast<std::size_t>(index)].defaultValue;
    // Stored even when unchanged, so an explicit default stays in the map; notification depends on
    // the effective value, stored or default.
    advanced_[index] = value;
    if (current == value) return;
  }
  Notify({SettingsChange::Kind::Advanced, index});
}

int Settings::Subscribe(Listener listener) {
  std::lock_guard lock(listenersMutex_);
  listeners_.emplace_back(nextListenerId_, std::move(listener));
  // Ids start at 1 and only grow.
  return nextListenerId_++;
}

void Settings::Unsubscribe(int id) {
  std::lock_guard lock(listenersMutex_);
  // An unknown id changes nothing.
  std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void Settings::Notify(const SettingsChange& change) {
  std::vector<Listener> copy;
  {
    std::lock_guard lock(listenersMutex_);
    // Called on copies outside the lock, so a listener may subscribe, unsubscribe or set settings;
    // one removed during a notification still gets that change.
    for (const auto& entry : listeners_) copy.push_back(entry.second);
  }
  for (const auto& listener : copy) listener(change);
}

}  // namespace kestrava
