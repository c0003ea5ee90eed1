/*
 * Drives SettingsStore through LoadSaveSettings against a real .FtpKV file in a temporary folder.
 * Mode 1 loads, mode 2 loads with default fields, and mode 0 saves. A save reaches the disk only
 * after SetStartupComplete(true). The fixture's hooks record the caption, autostart and
 * entry-exists calls in calls_, so tests can check which hooks ran and in what order. The tests
 * cover defaults, key order, CR LF line ends, scrambling of the field list, parsing of stored
 * numbers, keeping foreign keys and sections, and the advanced options in [Erweitert].
 */
#include "settings/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "settings/advanced_options.h"
#include "settings/form_rules.h"
#include "settings/ini_file.h"
#include "support/temp_dir.h"
#include "util/paths.h"
#include "util/scrambler.h"
#include "util/text.h"

namespace kestrava {
namespace {

using test::ReadFileBytes;
using test::TempDir;

// std::getline splits on '\n' only, so a trailing '\r' is cut off so that CR LF files compare as
// plain lines. A final line end does not add an empty last entry.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The field list is stored scrambled under Common/FTP. WriteFile scrambles with true, and false
// turns the stored value back into the tab-separated plain text.
std::string StoredFieldList(const std::string& path) {
  return ScrambleText(IniFile::Load(path).Read("Common", "FTP", ""), false);
}

class SettingsStoreTest : public ::testing::Test {
 protected:
  SettingsStoreTest() {
    hooks_.updateCaption = [this] { calls_.push_back("caption"); };
    hooks_.applyAutostart = [this] {
      calls_.push_back("autostart");
      // Keeps the file as it was when the hook ran, which proves the file was written before
      // autostart was applied.
      fileAtAutostart_ = std::filesystem::exists(path_) ? ReadFileBytes(path_) : "";
    };
    // Records which file the entry was asked for. The answer comes from entryExists_, which each
    // test sets.
    hooks_.runEntryExists = [this](const std::string& file) {
      calls_.push_back("exists:" + file);
      return entryExists_;
    };
  }

  // Each call builds a fresh store around the caller's Settings and the shared hooks, so state
  // lives only in Settings and in the file.
  SettingsStore MakeStore(Settings& settings) { return SettingsStore(settings, hooks_); }

  // Writes a [Common] section with the given key lines and an FTP value scrambled from fieldList.
  void WriteFile(const std::string& keyLines, const std::optional<std::string>& fieldList = std::nullopt) {
    // Written with CR LF to match the line ends the store itself writes.
    std::string content = "[Common]\r\n";
    if (fieldList) content += "FTP=" + ScrambleText(*fieldList, true) + "\r\n";
    tmp_.Write("test.FtpKV", content + keyLines);
  }

  // Mode 1 is a normal load. Mode 2 keeps the default fields, as the reset test shows.
  void Load(Settings& settings, int mode = 1) {
    SettingsStore store = MakeStore(settings);
    store.SetSettingsFile(path_);
    store.LoadSaveSettings(mode);
  }

  // Returns whether the save reached the disk.
  bool Save(Settings& settings) {
    SettingsStore store = MakeStore(settings);
    store.SetSettingsFile(path_);
    // Without this the save only updates the caption and leaves the file alone.
    store.SetStartupComplete(true);
    store.LoadSaveSettings(0);
    return store.LastSaveSucceeded();
  }

  TempDir tmp_;
  // Tests may point path_ elsewhere before calling Save, for example into a missing folder.
  std::string path_ = tmp_.Folder() + "test.FtpKV";
  SettingsStore::Hooks hooks_;
  std::vector<std::string> calls_;
  bool entryExists_ = false;
  std::string fileAtAutostart_;
};

TEST_F(SettingsStoreTest, FirstStartGivesDefaultsAndTheFirstSaveWritesTenKeysInOrder) {
  Settings settings;
  settings.SetChecked(Check::KestravaActive, true);
  Load(settings);
  for (int i = 0; i < kFieldCount; ++i) EXPECT_EQ(settings.Text(static_cast<Field>(i)), FieldDefault(i)) << i;
  EXPECT_EQ(settings.Text(Field::LocalFolder), WithTrailingSeparator(HomeFolder()) + "Meine Webs/");
  EXPECT_EQ(settings.Text(Field::IgnorePatterns), "\\temp \\tmp \\backups");
  EXPECT_EQ(settings.Selected(Choice::Interval), 0);
  EXPECT_EQ(settings.Selected(Choice::Case), 0);
  for (int c = 0; c < kCheckCount; ++c) EXPECT_FALSE(settings.Checked(static_cast<Check>(c))) << c;
  // With no file, no field is taken from it, so runEntryExists and applyAutostart are never
  // called.
  EXPECT_EQ(calls_, std::vector<std::string>{"caption"}) << "no field came from the file: autostart not asked";

  Save(settings);
  std::vector<std::string> keys;
  const auto lines = Lines(ReadFileBytes(path_));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "[Common]");
  std::size_t i = 1;
  // Collects the key names of the first section until the next header line.
  for (; i < lines.size() && !lines[i].starts_with("["); ++i) keys.push_back(lines[i].substr(0, lines[i].find('=')));
  EXPECT_EQ(keys, (std::vector<std::string>{"V", "FTP", "Intervall", "ULcase", "ConfDel", "Sound", "Passiv", "Watch",
                                            "NoSubDir", "IgnoreErrors"}));
  // Reaching the end of the lines means no second section such as [Erweitert] was written.
  EXPECT_EQ(i, lines.size()) << "options at their defaults add nothing to the file";
  EXPECT_EQ(lines[1], "V=1.5");
  // Checks only the first line end: its '\n' must directly follow a '\r'.
  EXPECT_EQ(ReadFileBytes(path_).find('\n'), ReadFileBytes(path_).find("\r\n") + 1) << "CR LF line ends";
}

// Scrambling gives a different FTP value on each save, yet both values must decode to the same
// fields.
TEST_F(SettingsStoreTest, TwoSavesGiveDifferentValuesThatLoadToTheSameFields) {
  Settings settings;
  const std::array<std::string, kFieldCount> texts{"  ftp.example.org ", "/web", "Anna Müller", " geh eim ",
                                                   "/srv/www/",          ".htm", "\\temp",      ".jpg  .png"};
  for (int i = 0; i < kFieldCount; ++i) settings.SetText(static_cast<Field>(i), texts[static_cast<std::size_t>(i)]);
  settings.Select(Choice::Interval, 18);
  settings.Select(Choice::Case, 2);
  settings.SetChecked(Check::PlaySounds, true);
  settings.SetChecked(Check::IgnoreErrors, true);

  Save(settings);
  const std::string firstValue = IniFile::Load(path_).Read("Common", "FTP", "");
  Settings first;
  Load(first);
  Save(settings);
  const std::string secondValue = IniFile::Load(path_).Read("Common", "FTP", "");
  Settings second;
  Load(second);

  EXPECT_NE(firstValue, secondValue);
  // Each of the 8 fields is followed by a tab, including the last one. "  ftp.example.org " is
  // stored as "ftp.example.org", while the blank inside " geh eim " stays.
  EXPECT_EQ(StoredFieldList(path_),
            "ftp.example.org\t/web\tAnna Müller\tgeh eim\t/srv/www/\t.htm\t\\temp\t.jpg  .png\t")
      << "blanks around a field are not stored, blanks inside are";
  for (int i = 0; i < kFieldCount; ++i) {
    EXPECT_EQ(first.Text(static_cast<Field>(i)), second.Text(static_cast<Field>(i)));
  }
  EXPECT_EQ(second.Text(Field::Password), "geh eim");
  EXPECT_EQ(second.Selected(Choice::Interval), 18);
  EXPECT_EQ(second.Selected(Choice::Case), 2);
  EXPECT_TRUE(second.Checked(Check::PlaySounds));
  EXPECT_TRUE(second.Checked(Check::IgnoreErrors));
  EXPECT_FALSE(second.Checked(Check::KestravaActive));
}

// Tab separates the fields, so a tab typed into a field is stored as a blank. Otherwise "admin"
// would land in Password and every later field would shift by one.
TEST_F(SettingsStoreTest, TypedTabCannotShiftTheFieldsOnTheNextLoad) {
  Settings settings;
  settings.SetText(Field::UserName, "anna\tadmin");
  settings.SetText(Field::Password, "geheim");
  Save(settings);
  Settings loaded;
  Load(loaded);
  EXPECT_EQ(loaded.Text(Field::UserName), "anna admin");
  EXPECT_EQ(loaded.Text(Field::Password), "geheim");
}

// The order is file, then autostart, then caption. The snapshot taken in the hook must already
// contain the last key, IgnoreErrors.
TEST_F(SettingsStoreTest, SaveWritesTheFileThenAppliesAutostartThenTheCaption) {
  Settings settings;
  Save(settings);
  EXPECT_EQ(calls_, (std::vector<std::string>{"autostart", "caption"}));
  EXPECT_NE(fileAtAutostart_.find("IgnoreErrors=0"), std::string::npos) << "the file is complete before the hook";
}

// Before startup is complete, mode 0 and mode 7 both only update the caption, and the file keeps
// its exact bytes.
TEST_F(SettingsStoreTest, SaveBeforeStartupCompleteOnlyUpdatesTheCaption) {
  tmp_.Write("test.FtpKV", "[Common]\r\nWatch=1\r\n");
  Settings settings;
  SettingsStore store = MakeStore(settings);
  store.SetSettingsFile(path_);
  store.LoadSaveSettings(0);
  EXPECT_EQ(ReadFileBytes(path_), "[Common]\r\nWatch=1\r\n");
  EXPECT_EQ(calls_, std::vector<std::string>{"caption"});
  calls_.clear();
  store.LoadSaveSettings(7);
  EXPECT_EQ(calls_, std::vector<std::string>{"caption"});
}

// The section and key names match without regard to case, so "[common]" and "watch" are updated in
// place rather than duplicated. The missing keys follow the last existing key, starting with V.
// The blank line and [Fenster] stay at the end.
TEST_F(SettingsStoreTest, SaveKeepsEverythingElseInTheFile) {
  tmp_.Write("test.FtpKV", "; meine Notiz\r\n[common]\r\nwatch=1\r\nEigenes=ja\r\n\r\n[Fenster]\r\nLinks=3\r\n");
  Settings settings;
  Save(settings);
  const auto lines = Lines(ReadFileBytes(path_));
  ASSERT_GE(lines.size(), 14u);
  EXPECT_EQ(lines[0], "; meine Notiz");
  EXPECT_EQ(lines[1], "[common]");
  EXPECT_EQ(lines[2], "watch=0") << "updated in place";
  EXPECT_EQ(lines[3], "Eigenes=ja");
  EXPECT_EQ(lines[4].substr(0, 2), "V=");
  EXPECT_EQ(lines[lines.size() - 3], "");
  EXPECT_EQ(lines[lines.size() - 2], "[Fenster]");
  EXPECT_EQ(lines.back(), "Links=3");
}

// The folder does not exist, so the write fails. Autostart and caption still run, and only
// LastSaveSucceeded reports the failure.
TEST_F(SettingsStoreTest, FailedSaveIsNotReportedButRecorded) {
  path_ = tmp_.Folder() + "fehlt/test.FtpKV";
  Settings settings;
  EXPECT_FALSE(Save(settings));
  EXPECT_EQ(calls_, (std::vector<std::string>{"autostart", "caption"}));
}

// With mode 0200 the store cannot read the file, so a save must not overwrite it with its own keys
// alone. The autostart hook is replaced because the default one reads the file. Read access is
// restored before the content is compared.
TEST_F(SettingsStoreTest, UnreadableFileIsNotReplacedByOurKeysAlone) {
  if (geteuid() == 0) GTEST_SKIP() << "root may read unreadable files";
  const std::string content = "[Common]\r\nWatch=1\r\n[Fenster]\r\nLinks=3\r\n";
  tmp_.Write("test.FtpKV", content);
  ASSERT_EQ(chmod(path_.c_str(), 0200), 0);
  hooks_.applyAutostart = [this] { calls_.push_back("autostart"); };
  Settings settings;
  EXPECT_FALSE(Save(settings));
  EXPECT_EQ(calls_, (std::vector<std::string>{"autostart", "caption"}));
  ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
  EXPECT_EQ(ReadFileBytes(path_), content);
}

// Five fields without a trailing tab. Fields 5 to 7 fall back to FieldDefault, and the entry check
// runs once for each of the 5 fields read.
TEST_F(SettingsStoreTest, ShortFieldListFillsTheRestWithDefaults) {
  WriteFile("", std::string("s\tr\tu\tp\tl"));
  Settings settings;
  Load(settings);
  EXPECT_EQ(settings.Text(Field::ServerName), "s");
  EXPECT_EQ(settings.Text(Field::LocalFolder), "l");
  EXPECT_EQ(settings.Text(Field::TextTypes), FieldDefault(5));
  EXPECT_EQ(settings.Text(Field::BinaryTypes), FieldDefault(7));
  EXPECT_EQ(std::count_if(calls_.begin(), calls_.end(), [](const auto& c) { return c.starts_with("exists:"); }), 5)
      << "the autostart box is refreshed once per field taken from the file";
}

// The entry is looked up under this file's full path, and the check box follows the hook's answer
// on every load.
TEST_F(SettingsStoreTest, AutostartBoxFollowsTheEntryOfThisFile) {
  WriteFile("", std::string("a\tb\tc\td\te\tf\tg\th\t"));
  Settings settings;
  entryExists_ = true;
  Load(settings);
  EXPECT_TRUE(settings.Checked(Check::AutoStart));
  EXPECT_EQ(calls_.front(), "exists:" + path_);
  entryExists_ = false;
  Load(settings);
  EXPECT_FALSE(settings.Checked(Check::AutoStart));

  // Without an FTP value (or in mode 2) the box keeps its state.
  settings.SetChecked(Check::AutoStart, true);
  WriteFile("Watch=1\r\n");
  Load(settings);
  EXPECT_TRUE(settings.Checked(Check::AutoStart));
}

// One stored key and value, plus what the loaded control must show.
struct NumberCase {
  std::string key;
  std::string stored;
  int expected;  // position, or 1/0 for a check box
};

// Combines the fixture's file and hooks with a parameter per case.
class StoredNumberTest : public SettingsStoreTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(StoredNumberTest, IsCheckedOnLoad) {
  WriteFile(GetParam().key + "=" + GetParam().stored + "\r\n");
  Settings settings;
  // The other controls also start away from 0, so a result of 0 shows the load reset them.
  settings.SetChecked(Check::PlaySounds, true);  // an unusable value must not leave the old state
  settings.Select(Choice::Interval, 5);
  settings.Select(Choice::Case, 1);
  Load(settings);
  if (GetParam().key == "Intervall") {
    EXPECT_EQ(settings.Selected(Choice::Interval), GetParam().expected);
  } else if (GetParam().key == "ULcase") {
    EXPECT_EQ(settings.Selected(Choice::Case), GetParam().expected);
  } else {
    EXPECT_EQ(settings.Checked(Check::PlaySounds), GetParam().expected == 1);
  }
}

// Interval takes positions 0 to 18 and Case takes 0 to 2. Blanks around a number are trimmed, and
// anything out of range, non-numeric, empty or overflowing gives 0. A check box follows the lowest
// bit of the number: "3", "-1" and "+1" tick it, while "2", "ja" and "" clear it.
INSTANTIATE_TEST_SUITE_P(Cases, StoredNumberTest,
                         ::testing::Values(NumberCase{"Intervall", "18", 18}, NumberCase{"Intervall", "19", 0},
                                           NumberCase{"Intervall", "25", 0}, NumberCase{"Intervall", "-1", 0},
                                           NumberCase{"Intervall", " 7 ", 7}, NumberCase{"Intervall", "7x", 0},
                                           NumberCase{"Intervall", "", 0},
                                           NumberCase{"Intervall", "99999999999999999999", 0},
                                           NumberCase{"ULcase", "2", 2}, NumberCase{"ULcase", "3", 0},
                                           NumberCase{"Sound", "3", 1}, NumberCase{"Sound", "2", 0},
                                           NumberCase{"Sound", "-1", 1}, NumberCase{"Sound", "+1", 1},
                                           NumberCase{"Sound", "ja", 0}, NumberCase{"Sound", "", 0}));

// Mode 2 ignores the stored fields "eigen" and "/x" and uses the defaults, while the check boxes
// and choices still come from the file. No entry check is made.
TEST_F(SettingsStoreTest, ResetModeGivesDefaultFieldsButTakesTheRestFromTheFile) {
  WriteFile("Watch=1\r\nIntervall=4\r\nULcase=1\r\nNoSubDir=1\r\n", std::string("eigen\t/x\t"));
  Settings settings;
  Load(settings, 2);
  EXPECT_EQ(settings.Text(Field::ServerName), FieldDefault(0));
  EXPECT_EQ(settings.Text(Field::RemoteDir), FieldDefault(1));
  EXPECT_TRUE(settings.Checked(Check::KestravaActive));
  EXPECT_TRUE(settings.Checked(Check::NoSubDir));
  EXPECT_EQ(settings.Selected(Choice::Interval), 4);
  EXPECT_EQ(settings.Selected(Choice::Case), 1);
  EXPECT_EQ(calls_, std::vector<std::string>{"caption"}) << "mode 2 does not refresh the autostart box";
}

// The file lists the keys in reverse, but the boxes are set in the store's own key order. Watch
// ticks KestravaActive before NoSubDir is set, so at that notification NoSubDir still holds its
// value from before the load.
TEST_F(SettingsStoreTest, LoadSetsCheckBoxesInKeyOrderWatchBeforeNoSubDir) {
  WriteFile("IgnoreErrors=1\r\nNoSubDir=1\r\nWatch=1\r\nPassiv=1\r\nSound=1\r\nConfDel=1\r\n");
  Settings settings;
  std::vector<Check> order;
  bool noSubDirWhenWatchTicked = true;
  settings.Subscribe([&](const SettingsChange& change) {
    if (change.kind != SettingsChange::Kind::Check) return;
    order.push_back(static_cast<Check>(change.index));
    if (static_cast<Check>(change.index) == Check::KestravaActive) {
      noSubDirWhenWatchTicked = settings.Checked(Check::NoSubDir);
    }
  });
  Load(settings);
  EXPECT_EQ(order, (std::vector<Check>{Check::ConfirmDelete, Check::PlaySounds, Check::PassivFtp, Check::KestravaActive,
                                       Check::NoSubDir, Check::IgnoreErrors}));
  EXPECT_FALSE(noSubDirWhenWatchTicked) << "the first snapshot sees the depth from before the load";
}

// The whole list makes one scrambled FTP value, which must load back unchanged. The field after it
// must also stay in place.
TEST_F(SettingsStoreTest, LongFieldListLoadsWhole) {
  Settings settings;
  const std::string longText(40000, 'x');  // 40,008 characters of list: far beyond the Windows read buffer
  settings.SetText(Field::IgnorePatterns, longText);
  Save(settings);
  Settings loaded;
  Load(loaded);
  EXPECT_EQ(loaded.Text(Field::IgnorePatterns), longText);
  EXPECT_EQ(loaded.Text(Field::BinaryTypes), settings.Text(Field::BinaryTypes));
}

// KESTRAVA_SOURCE_DIR points at the source tree, and the fixture is copied so the test works on
// its own file.
TEST_F(SettingsStoreTest, WindowsFixtureLoadsAndKeepsItsExtras) {
  const std::string fixture = std::string(KESTRAVA_SOURCE_DIR) + "/tests/data/WindowsSettings.FtpKV";
  std::filesystem::copy_file(fixture, path_);
  Settings settings;
  entryExists_ = true;
  Load(settings);
  EXPECT_EQ(settings.Text(Field::ServerName), "ftp.beispiel.de");
  EXPECT_EQ(settings.Text(Field::RemoteDir), "/htdocs/bäckerei");
  EXPECT_EQ(settings.Text(Field::UserName), "müller");
  EXPECT_EQ(settings.Text(Field::Password), "Geheim 7§");
  EXPECT_EQ(settings.Text(Field::LocalFolder), "D:\\Webs\\Bäckerei Müller\\");
  EXPECT_EQ(settings.Text(Field::TextTypes), ".htm .html .php");
  EXPECT_EQ(settings.Text(Field::IgnorePatterns), "\\temp \\tmp \\_notes");
  EXPECT_EQ(settings.Text(Field::BinaryTypes), ".jpg .gif .png");
  EXPECT_EQ(settings.Selected(Choice::Interval), 4);
  EXPECT_EQ(settings.Selected(Choice::Case), 2);
  EXPECT_TRUE(settings.Checked(Check::ConfirmDelete));
  EXPECT_FALSE(settings.Checked(Check::PlaySounds));
  EXPECT_TRUE(settings.Checked(Check::PassivFtp));
  EXPECT_TRUE(settings.Checked(Check::KestravaActive));
  EXPECT_FALSE(settings.Checked(Check::NoSubDir));
  EXPECT_TRUE(settings.Checked(Check::IgnoreErrors)) << "ignoreerrors=3 is odd";
  EXPECT_TRUE(settings.Checked(Check::AutoStart));

  Save(settings);
  const auto lines = Lines(ReadFileBytes(path_));
  auto expected = Lines(ReadFileBytes(fixture));
  // A save writes check boxes as 0 or 1, so the stored 3 comes back as 1.
  std::replace(expected.begin(), expected.end(), std::string("ignoreerrors=3"), std::string("ignoreerrors=1"));
  ASSERT_EQ(lines.size(), expected.size()) << "every key updated in place, nothing added";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // FTP lines are skipped because their scrambled value changes on every save.
    if (!lines[i].starts_with("FTP=")) {
      EXPECT_EQ(lines[i], expected[i]) << i;
    }
  }
  Settings again;
  Load(again);
  EXPECT_EQ(again.Text(Field::LocalFolder), "D:\\Webs\\Bäckerei Müller\\");
}

// The cases use the first advanced option. other is always the opposite flag value of the safe
// default.
TEST_F(SettingsStoreTest, AdvancedOptionsLoadWithSafeDefaultsAndKeepUnknownKeys) {
  const std::string key = AdvancedOptions()[0].key;
  const std::string safe = AdvancedOptions()[0].defaultValue;
  const std::string other = safe == "0" ? "1" : "0";
  struct Case {
    std::string stored;    // the line in [Erweitert], empty: none
    std::string expected;  // the value after loading
  };
  const Case cases[] = {
      {"", safe},                                // missing key
      {ToLowerAscii(key) + "=" + other, other},  // keys match without regard to case
      {key + "= " + other + " ", other},         // values are trimmed
      {key + "=ja", safe},                       // garbage counts as missing
      {key + "=7", safe},                        // a flag is 0 or 1
  };
  for (const Case& c : cases) {
    WriteFile("Watch=0\r\n", std::string("a\tb\tc\td\te\tf\tg\th\t"));
    // Adds an [Erweitert] section with a key the store does not know, followed by the case's line.
    tmp_.Write("test.FtpKV", ReadFileBytes(path_) + "[Erweitert]\r\nZukunft=42\r\n" + c.stored + "\r\n");
    Settings settings;
    // Starts from the value the load must not leave, so a matching result proves the load set it.
    settings.SetAdvanced(key, other == c.expected ? safe : other);  // the load must really set it
    Load(settings);
    EXPECT_EQ(settings.Advanced(key), c.expected) << c.stored;

    settings.SetAdvanced(key, other);
    ASSERT_TRUE(Save(settings));
    EXPECT_EQ(IniFile::Load(path_).Read("Erweitert", "Zukunft", ""), "42") << "unknown keys stay";
    EXPECT_EQ(IniFile::Load(path_).Read("Erweitert", key, ""), other);
    Settings reloaded;
    Load(reloaded);
    // A reload of the saved value must read back as the flag just set.
    EXPECT_TRUE(reloaded.AdvancedFlag(key) == (other == "1"));
  }
}

// Mode 2 resets the advanced options to their safe defaults even when the file stores the opposite
// value.
TEST_F(SettingsStoreTest, NewSettingsStartFromTheSafeAdvancedDefaults) {
  const std::string key = AdvancedOptions()[0].key;
  const std::string safe = AdvancedOptions()[0].defaultValue;
  WriteFile("Watch=0\r\n", std::string("a\tb\tc\td\te\tf\tg\th\t"));
  tmp_.Write("test.FtpKV", ReadFileBytes(path_) + "[Erweitert]\r\n" + key + "=" + (safe == "0" ? "1" : "0") + "\r\n");
  Settings settings;
  Load(settings, 2);
  EXPECT_EQ(settings.Advanced(key), safe);
}

// Setting the default value notifies nothing, an upper-case key finds the same option, and an
// unknown key is ignored and reads as empty. Exactly one change is therefore reported, carrying
// the option's index.
TEST(AdvancedSettings, ChangesNotifyOnceAndUnknownKeysAreIgnored) {
  Settings settings;
  const std::string key = AdvancedOptions()[0].key;
  const std::string safe = AdvancedOptions()[0].defaultValue;
  std::vector<SettingsChange> seen;
  settings.Subscribe([&](const SettingsChange& change) { seen.push_back(change); });
  settings.SetAdvanced(key, safe);  // same as the default: no change
  settings.SetAdvanced(ToUpperAscii(key), safe == "0" ? "1" : "0");
  settings.SetAdvanced("GibtEsNicht", "1");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, SettingsChange::Kind::Advanced);
  EXPECT_EQ(seen[0].index, AdvancedOptionIndex(key));
  EXPECT_EQ(settings.Advanced("GibtEsNicht"), "");
  EXPECT_EQ(FindAdvancedOption("gibtesnicht"), nullptr);
}

}  // namespace
}  // namespace kestrava
