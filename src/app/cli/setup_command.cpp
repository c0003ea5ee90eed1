#include "app/cli/setup_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <utility>

#include "app/cli/setup_values.h"
#include "app/cli/terminal_input.h"
#include "settings/form_rules.h"
#include "settings/settings.h"
#include "settings/settings_file_check.h"
#include "settings/settings_store.h"
#include "util/text.h"

namespace kestrava {

namespace {

constexpr int kSaved = 0;
constexpr int kRefused = 2;

void PrintError(const std::string& text) {
  std::fputs((text + "\n").c_str(), stderr);
  std::fflush(stderr);
}

void Prompt(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

bool IsPasswordName(const std::string& name) {
  return EqualsIgnoreCase(name, "Kennwort") || EqualsIgnoreCase(name, "Passwort") || EqualsIgnoreCase(name, "Password");
}

// Asks for every setting with its current value as the default; false when the input ended.
bool AskEverything(Settings& settings) {
  for (const SetupName& entry : SetupNames()) {
    for (;;) {
      Prompt(entry.prompt + " [" + CurrentSetupValue(settings, entry.name) + "]: ");
      const std::optional<std::string> answer = ReadInputLine();
      if (!answer) return false;
      if (TrimBlanks(*answer).empty()) break;  // keeps the current value
      const auto refused = ApplySetupValue(settings, entry.name, *answer);
      if (!refused) break;
      PrintError(*refused);
    }
  }
  for (;;) {
    const std::optional<std::string> answer = ReadSecretLine("Kennwort (leer lassen: unverändert): ");
    if (!answer) return false;
    if (answer->empty()) return true;
    if (!HasControlCharacters(*answer)) {
      settings.SetText(Field::Password, *answer);
      return true;
    }
    PrintError("Ungültiges Kennwort: Steuerzeichen sind nicht erlaubt.");
  }
}

}  // namespace

int RunSetup(const std::vector<std::string>& args) {
  if (args.empty() || args.front().empty()) {
    PrintError("Aufruf: ftp-kestrava --einrichten EINSTELLUNGSDATEI [NAME=WERT …]");
    return kRefused;
  }
  const std::string file = args.front();
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const auto equals = args[i].find('=');
    if (equals == std::string::npos || equals == 0) {
      PrintError("»" + args[i] + "« ist keine Angabe der Form NAME=WERT.");
      return kRefused;
    }
    pairs.emplace_back(args[i].substr(0, equals), args[i].substr(equals + 1));
    if (IsPasswordName(pairs.back().first)) {
      PrintError(
          "Das Kennwort wird nie als Argument angegeben (jeder Benutzer sähe es in der Prozessliste). "
          "Geben Sie es auf der Standardeingabe an (eine Zeile) oder rufen Sie --einrichten im Terminal auf.");
      return kRefused;
    }
  }

  // An existing file is updated only when it is a readable settings file (or still empty), so
  // nothing else is ever overwritten.
  struct stat info {};
  const bool exists = stat(file.c_str(), &info) == 0;
  if (exists && !(S_ISREG(info.st_mode) && info.st_size == 0)) {
    if (const auto problem = SettingsFileProblem(file)) {
      PrintError(*problem);
      return kRefused;
    }
  }

  Settings settings;
  SettingsStore store(settings, SettingsStore::Hooks{});
  store.SetSettingsFile(file);
  store.LoadSaveSettings(1);

  for (const auto& [name, value] : pairs) {
    if (const auto refused = ApplySetupValue(settings, name, value)) {
      PrintError(*refused + " Die Einstellungsdatei bleibt unverändert.");
      return kRefused;
    }
  }

  if (isatty(STDIN_FILENO)) {
    // Values given on the command line mean: ask nothing.
    if (pairs.empty() && !AskEverything(settings)) {
      PrintError("\nAbgebrochen; die Einstellungsdatei bleibt unverändert.");
      return kRefused;
    }
  } else if (const std::optional<std::string> password = ReadInputLine()) {
    // Without a terminal the password comes as one line on stdin; no input keeps the stored one.
    if (HasControlCharacters(*password)) {
      PrintError("Ungültiges Kennwort: Steuerzeichen sind nicht erlaubt. Die Einstellungsdatei bleibt unverändert.");
      return kRefused;
    }
    settings.SetText(Field::Password, *password);
  }

  store.SetStartupComplete(true);
  store.LoadSaveSettings(0);
  if (!store.LastSaveSucceeded()) {
    PrintError("Die Einstellungsdatei »" + file + "« konnte nicht gespeichert werden.");
    return kRefused;
  }
  // The file holds the FTP password: only its owner may read it (a new file is made that way).
  chmod(file.c_str(), 0600);
  std::fputs(("Einstellungen gespeichert in »" + file + "«.\n").c_str(), stdout);
  if (!SettingsComplete(settings)) {
    PrintError("Hinweis: Die Einstellungen sind noch unvollständig (Server leer oder lokales Verzeichnis »" +
               settings.Text(Field::LocalFolder) + "« nicht vorhanden).");
  }
  return kSaved;
}

}  // namespace kestrava
