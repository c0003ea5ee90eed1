#pragma once
#include <optional>
#include <string>

namespace kestrava {

// Why a settings file cannot be used to run on, as a German sentence naming the file: it cannot
// be read, holds binary data, or has no [Common] section. nullopt when it can be used. Headless
// mode must not fall back on the built-in example account for any of these.
std::optional<std::string> SettingsFileProblem(const std::string& path);

// True when the text holds a byte below the blank or DEL (NUL, line breaks, escapes).
bool HasControlCharacters(const std::string& text);

}  // namespace kestrava
