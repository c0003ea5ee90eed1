#include "settings/settings_store.h"

#include <charconv>
#include <optional>
#include <vector>

#include "settings/advanced_options.h"
#include "settings/form_rules.h"
#include "settings/ini_file.h"
#include "util/encoding.h"
#include "util/text.h"
#include "util/version.h"

namespace kestrava {

namespace {

constexpr const char* kSection = "Common";

struct CheckKey {
  const char* key;
  Check check;
};

// Stored and loaded in this order. "Watch" comes before "NoSubDir": a load that switches monitoring on
// takes its first snapshot with the depth in force before the load.
constexpr CheckKey kCheckKeys[] = {{"ConfDel", Check::ConfirmDelete}, {"Sound", Check::PlaySounds},
                                   {"Passiv", Check::PassivFtp},      {"Watch", Check::KestravaActive},
                                   {"NoSubDir", Check::NoSubDir},     {"IgnoreErrors", Check::IgnoreErrors}};

// A decimal integer with optional sign and surrounding blanks. Anything else, the empty text included,
// counts as a missing key.
std::optional<long long> ParseDecimal(const std::string& text) {
  const std::string trimmed = TrimBlanks(text);
  const char* first = trimmed.data();
  const char* last = trimmed.data() + trimmed.size();
  if (first != last && *first == '+') ++first;
  long long value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last || first == last) return std::nullopt;
  return value;
}

long long ReadNumber(const IniFile& ini, const char* key, long long fallback) {
  return ParseDecimal(ini.Read(kSection, key, "")).value_or(fallback);
}

// The fields as stored: each trimmed of blanks and followed by a tab, the last one included.
std::string BuildFieldList(const Settings& settings) {
  std::string list;
  for (int i = 0; i < kFieldCount; ++i) {
    list += TrimBlanks(settings.Text(static_cast<Field>(i)));
    list += '\t';
  }
  return list;
}

std::vector<std::string> SplitAtTabs(const std::string& text) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  std::size_t start = 0;
  while (true) {
    const auto tab = text.find('\t', start);
    parts.push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return parts;
}

}  // namespace

SettingsStore::SettingsStore(Settings& settings, Hooks hooks, RandomSource random)
    : settings_(settings), hooks_(std::move(hooks)), random_(std::move(random)) {}

void SettingsStore::SetSettingsFile(const std::string& path) {
  settingsFile_ = path;
  if (fileListener_) fileListener_(path);
}
std::string SettingsStore::SettingsFile() const { return settingsFile_; }
void SettingsStore::SetStartupComplete(bool done) { startupComplete_ = done; }
bool SettingsStore::StartupComplete() const { return startupComplete_; }
bool SettingsStore::LastSaveSucceeded() const { return lastSaveOk_; }

void SettingsStore::LoadSaveSettings(int mode) {
  if (mode == 0 && startupComplete_) {
    Save();
  } else if (mode == 1 || mode == 2) {
    Load(mode == 2);
  }
  if (hooks_.updateCaption) hooks_.updateCaption();
}

void SettingsStore::Save() {
  // Keys and sections we do not know stay; a file we cannot read is left alone rather than
  // replaced by our keys alone.
  std::optional<IniFile> existing = IniFile::LoadForUpdate(settingsFile_);
  if (!existing) {
    lastSaveOk_ = false;
    if (hooks_.applyAutostart) hooks_.applyAutostart();
    return;
  }
  IniFile& ini = *existing;
  ini.Write(kSection, "V", VersionText(257));
  ini.Write(kSection, "FTP", ScrambleText(BuildFieldList(settings_), true, random_));
  ini.Write(kSection, "Intervall", std::to_string(settings_.Selected(Choice::Interval)));
  ini.Write(kSection, "ULcase", std::to_string(settings_.Selected(Choice::Case)));
  for (const auto& [key, check] : kCheckKeys) ini.Write(kSection, key, settings_.Checked(check) ? "1" : "0");
  // An option is written once it differs from its default or the file already has it, so a file
  // that never used one keeps exactly the ten keys it had.
  for (const AdvancedOption& option : AdvancedOptions()) {
    const std::string value = settings_.Advanced(option.key);
    const bool inFile = ini.Read(kAdvancedSection, option.key, "\n") != "\n";
    if (inFile || value != option.defaultValue) ini.Write(kAdvancedSection, option.key, value);
  }
  lastSaveOk_ = ini.Save(settingsFile_);
  if (hooks_.applyAutostart) hooks_.applyAutostart();
}

void SettingsStore::Load(bool fieldDefaults) {
  const IniFile ini = IniFile::Load(settingsFile_);
  const std::vector<std::string> parts = SplitAtTabs(ScrambleText(ini.Read(kSection, "FTP", ""), false));
  for (int i = 0; i < kFieldCount; ++i) {
    const auto field = static_cast<Field>(i);
    if (fieldDefaults || i >= static_cast<int>(parts.size())) {
      settings_.SetText(field, FieldDefault(i));
      continue;
    }
    // Files written by the Windows program hold Windows-1252 texts.
    settings_.SetText(field, ToUtf8Lenient(parts[static_cast<std::size_t>(i)]));
    if (hooks_.runEntryExists) settings_.SetChecked(Check::AutoStart, hooks_.runEntryExists(settingsFile_));
  }

  settings_.Select(Choice::Case, static_cast<int>(ValueInRange(ReadNumber(ini, "ULcase", 0), 0, 2, 0)));
  const long long lastInterval = static_cast<long long>(FillIntervalList().size()) - 1;
  settings_.Select(Choice::Interval,
                   static_cast<int>(ValueInRange(ReadNumber(ini, "Intervall", 0), 0, lastInterval, 0)));
  for (const auto& [key, check] : kCheckKeys) settings_.SetChecked(check, ReadNumber(ini, key, 0) % 2 != 0);
  LoadAdvanced(ini, fieldDefaults);
}

// A flag holds "0" or "1"; anything else in the file counts as missing, so the safe default wins.
// New settings (defaults for the fields) start from the safe defaults here too: a stored server
// fingerprint or a relaxed safety rule belongs to the old server, not to the new one.
void SettingsStore::LoadAdvanced(const IniFile& ini, bool defaults) {
  for (const AdvancedOption& option : AdvancedOptions()) {
    std::string value = defaults ? option.defaultValue : ini.Read(kAdvancedSection, option.key, option.defaultValue);
    if (option.kind == AdvancedKind::Flag) {
      const auto number = ParseDecimal(value);
      value = number && (*number == 0 || *number == 1) ? std::to_string(*number) : option.defaultValue;
    }
    settings_.SetAdvanced(option.key, value);
  }
}

}  // namespace kestrava
