#pragma once
#include <span>
#include <string_view>

namespace kestrava {

// Options beyond the ten keys of [Common]. They live as plain keys in their own section, so a file
// stays readable by versions that know only [Common]; a missing key means the safe default.
enum class AdvancedKind { Flag, Text };

struct AdvancedOption {
  const char* key;  // key in the section, e.g. "Massenloeschung"
  AdvancedKind kind;
  const char* defaultValue;  // "0" or "1" for flags
  const char* label;         // the option's text in the dialog "Erweiterte Einstellungen …"
};

inline constexpr const char* kAdvancedSection = "Erweitert";

// Every known option, in the order the dialog shows them.
std::span<const AdvancedOption> AdvancedOptions();

// Case-insensitive, as keys of the settings file are; nullptr for an unknown key.
const AdvancedOption* FindAdvancedOption(std::string_view key);

// Position in AdvancedOptions(), or -1.
int AdvancedOptionIndex(std::string_view key);

}  // namespace kestrava
