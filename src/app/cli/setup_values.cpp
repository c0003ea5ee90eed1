/*
 * Links the names used by --einrichten to the settings. A table of 13 form entries and the
 * advanced options from AdvancedOptions together make up the known names. Every lookup tries
 * FindAdvancedOption first and then the table, case-insensitively, so an advanced key wins over a
 * table name. CurrentSetupValue renders a setting the way a user would type it, and
 * ApplySetupValue parses, tidies and checks a typed value. ApplySetupValue writes to Settings only
 * when the value is accepted and otherwise returns a German reason. SetupNames gives the order
 * used for prompts and for --help.
 */
#include "app/cli/setup_values.h"

#include <array>
#include <filesystem>

#include "settings/advanced_options.h"
#include "settings/form_rules.h"
#include "settings/settings_file_check.h"
#include "util/file_checks.h"
#include "util/paths.h"
#include "util/text.h"

namespace kestrava {

namespace {

// The kind decides how a value is parsed and which Settings accessor reads or writes it.
enum class Kind { Text, Flag, Interval, Case };

struct Entry {
  const char* name;
  const char* prompt;
  Kind kind;
  // Text entries hold a Field and Flag entries a Check. Interval and Case entries carry 0 and use
  // Choice::Interval or Choice::Case instead.
  int index;  // Field, Check or unused
};

// The order of this table is the order of the terminal questions and of the --help list.
// FieldSetupName can find only the Kind::Text rows.
constexpr std::array<Entry, 13> kEntries{{
    {"Server", "FTP-Server", Kind::Text, static_cast<int>(Field::ServerName)},
    {"Verzeichnis", "Verzeichnis auf dem Server", Kind::Text, static_cast<int>(Field::RemoteDir)},
    {"Benutzer", "Benutzername", Kind::Text, static_cast<int>(Field::UserName)},
    {"Lokal", "Lokales Verzeichnis", Kind::Text, static_cast<int>(Field::LocalFolder)},
    {"Textdateitypen", "Textdateitypen (ASCII-Übertragung)", Kind::Text, static_cast<int>(Field::TextTypes)},
    {"Binaerdateitypen", "Binärdateitypen", Kind::Text, static_cast<int>(Field::BinaryTypes)},
    {"Ignorieren", "Ignorieren, wenn der Pfad enthält", Kind::Text, static_cast<int>(Field::IgnorePatterns)},
    {"Intervall", "Intervall (sofort, 10 Sekunden, … 3 Tage)", Kind::Interval, 0},
    {"Passiv", "Passives FTP (ja/nein)", Kind::Flag, static_cast<int>(Check::PassivFtp)},
    {"NurEineEbene", "Nur die oberste Ebene, ohne Unterverzeichnisse (ja/nein)", Kind::Flag,
     static_cast<int>(Check::NoSubDir)},
    {"Fehlerignorieren", "FTP-Fehler ignorieren (ja/nein)", Kind::Flag, static_cast<int>(Check::IgnoreErrors)},
    {"Loeschenbestaetigen", "Löschen bestätigen (ja/nein)", Kind::Flag, static_cast<int>(Check::ConfirmDelete)},
    {"Gross", "Groß-/Kleinschreibung der Namen (beibehalten, klein, gross)", Kind::Case, 0},
}};

// Positions in the case list: keep, all upper case, all lower case.
constexpr std::array<const char*, 3> kCaseWords{"beibehalten", "gross", "klein"};

// Matching ignores case, so "lokal" finds "Lokal". An unknown name gives nullptr.
const Entry* Find(const std::string& name) {
  for (const Entry& entry : kEntries) {
    if (EqualsIgnoreCase(entry.name, name)) return &entry;
  }
  return nullptr;
}

// The word is trimmed and lower-cased first, so " JA " becomes "ja" and gives true. A word in
// neither list, such as "yes", gives nullopt and the caller refuses it.
std::optional<bool> ParseFlag(const std::string& value) {
  const std::string word = ToLowerAscii(TrimBlanks(value));
  for (const char* yes : {"1", "ja", "j", "an", "true", "on"}) {
    if (word == yes) return true;
  }
  for (const char* no : {"0", "nein", "n", "aus", "false", "off"}) {
    if (word == no) return false;
  }
  return std::nullopt;
}

std::string Refused(const std::string& name, const std::string& reason) {
  return "Ungültiger Wert für »" + name + "«: " + reason;
}

}  // namespace

// Table entries come first, then the advanced options. Advanced flags get " (ja/nein)" added to
// their label.
std::vector<SetupName> SetupNames() {
  std::vector<SetupName> names;
  for (const Entry& entry : kEntries) names.push_back({entry.name, entry.prompt});
  // Every option of [Erweitert] by its key, as the dialog "Erweiterte Einstellungen …" shows it.
  for (const AdvancedOption& option : AdvancedOptions()) {
    names.push_back({option.key, std::string(option.label) + (option.kind == AdvancedKind::Flag ? " (ja/nein)" : "")});
  }
  return names;
}

// The password has no table row, so it is named here directly. A Field with no Text row gives an
// empty string.
std::string FieldSetupName(Field field) {
  if (field == Field::Password) return "Kennwort";
  for (const Entry& entry : kEntries) {
    if (entry.kind == Kind::Text && entry.index == static_cast<int>(field)) return entry.name;
  }
  return {};
}

// Advanced flags are shown as ja/nein and advanced texts as stored. An unknown name gives an empty
// string.
std::string CurrentSetupValue(const Settings& settings, const std::string& name) {
  if (const AdvancedOption* option = FindAdvancedOption(name)) {
    if (option->kind == AdvancedKind::Flag) return settings.AdvancedFlag(option->key) ? "ja" : "nein";
    return settings.Advanced(option->key);
  }
  const Entry* entry = Find(name);
  if (entry == nullptr) return {};
  switch (entry->kind) {
    case Kind::Text:
      return settings.Text(static_cast<Field>(entry->index));
    case Kind::Flag:
      return settings.Checked(static_cast<Check>(entry->index)) ? "ja" : "nein";
    case Kind::Interval: {
      const auto& list = FillIntervalList();
      const int position = settings.Selected(Choice::Interval);
      // A stored position outside the list, such as −1, shows the first interval label instead.
      return position >= 0 && position < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(position)].label
                                                                       : list.front().label;
    }
    case Kind::Case: {
      const int position = settings.Selected(Choice::Case);
      // A position outside 0..2 shows "beibehalten".
      return position >= 0 && position < 3 ? kCaseWords[static_cast<std::size_t>(position)] : kCaseWords[0];
    }
  }
  return {};
}

// Returns nullopt once the value has been stored.
std::optional<std::string> ApplySetupValue(Settings& settings, const std::string& name, const std::string& value) {
  if (const AdvancedOption* option = FindAdvancedOption(name)) {
    // Control characters are refused for both text and flag options before any parsing.
    if (HasControlCharacters(value)) return Refused(option->key, "Steuerzeichen sind nicht erlaubt.");
    if (option->kind == AdvancedKind::Text) {
      settings.SetAdvanced(option->key, TrimBlanks(value));
      return std::nullopt;
    }
    const auto flag = ParseFlag(value);
    if (!flag) return Refused(option->key, "»" + value + "« ist weder ja noch nein.");
    // Advanced flags are stored as the strings "1" and "0", which is what AdvancedDialog reads
    // back.
    settings.SetAdvanced(option->key, *flag ? "1" : "0");
    return std::nullopt;
  }
  const Entry* entry = Find(name);
  if (entry == nullptr) return "Unbekannte Einstellung »" + name + "« (ftp-kestrava --help nennt alle).";
  if (HasControlCharacters(value)) return Refused(entry->name, "Steuerzeichen sind nicht erlaubt.");
  switch (entry->kind) {
    case Kind::Text: {
      const auto field = static_cast<Field>(entry->index);
      // User name, binary types and ignore patterns have no tidying step and are stored as given.
      std::string tidy = value;
      if (field == Field::ServerName) tidy = TidyServerName(value);
      if (field == Field::RemoteDir) tidy = TidyRemoteDir(value);
      if (field == Field::TextTypes) tidy = TidyTextTypes(value);
      if (field == Field::LocalFolder) {
        tidy = TidyLocalFolder(value);
        // A service starts elsewhere than the shell that named the folder.
        if (!tidy.empty() && tidy.front() != '/')
          tidy = WithTrailingSeparator(std::filesystem::absolute(tidy).string());
        // The folder must already exist when it is set. Otherwise nothing is stored.
        if (!FolderExists(tidy)) return Refused(entry->name, "Das Verzeichnis »" + tidy + "« gibt es nicht.");
      }
      // The check runs after tidying, so a value that tidies down to nothing is refused too.
      if (field == Field::ServerName && tidy.empty()) return Refused(entry->name, "Der Server fehlt.");
      settings.SetText(field, tidy);
      return std::nullopt;
    }
    case Kind::Flag: {
      const auto flag = ParseFlag(value);
      if (!flag) return Refused(entry->name, "»" + value + "« ist weder ja noch nein.");
      settings.SetChecked(static_cast<Check>(entry->index), *flag);
      return std::nullopt;
    }
    case Kind::Interval: {
      const auto& list = FillIntervalList();
      for (std::size_t i = 0; i < list.size(); ++i) {
        // The trimmed value is compared with each label, ignoring case. The position in the list
        // is stored, not the label.
        if (EqualsIgnoreCase(list[i].label, TrimBlanks(value))) {
          settings.Select(Choice::Interval, static_cast<int>(i));
          return std::nullopt;
        }
      }
      std::string labels;
      // The refusal lists every allowed label, separated by commas.
      for (const auto& choice : list) labels += (labels.empty() ? "" : ", ") + choice.label;
      return Refused(entry->name, "»" + value + "« steht nicht in der Liste (" + labels + ").");
    }
    case Kind::Case: {
      // The stored position is the word's index in kCaseWords: beibehalten 0, gross 1, klein 2.
      for (std::size_t i = 0; i < kCaseWords.size(); ++i) {
        if (EqualsIgnoreCase(kCaseWords[i], TrimBlanks(value))) {
          settings.Select(Choice::Case, static_cast<int>(i));
          return std::nullopt;
        }
      }
      return Refused(entry->name, "»" + value + "« – erlaubt sind beibehalten, klein und gross.");
    }
  }
  return std::nullopt;
}

}  // namespace kestrava
