#pragma once
#include <optional>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace kestrava {

// One setting as `--einrichten` names it (NAME=WERT) and asks for it on the terminal.
struct SetupName {
  std::string name;    // e.g. "Lokal"
  std::string prompt;  // German question text, e.g. "Lokales Verzeichnis"
};

// Every name `--einrichten` knows, in the order it asks for them: the form's settings, then every
// key of [Erweitert] (the password is not among them: it is never an argument).
std::vector<SetupName> SetupNames();

// The name of a text field in German messages ("Lokal" for the local folder).
std::string FieldSetupName(Field field);

// The setting's current value as the user would type it.
std::string CurrentSetupValue(const Settings& settings, const std::string& name);

// Applies one value after the form's tidying and checks. Returns a German reason when the name
// is unknown or the value is refused; the settings are then unchanged.
std::optional<std::string> ApplySetupValue(Settings& settings, const std::string& name, const std::string& value);

}  // namespace kestrava
