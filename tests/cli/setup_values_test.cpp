/*
 * Tests the NAME=WERT layer that applies values to Settings and reads them back, through
 * ApplySetupValue and CurrentSetupValue. Names match in any case, and values are tidied as the
 * form tidies them. A refused value returns a message and leaves the settings as they were. A
 * table of cases covers accepted and refused values. Separate tests check how a local folder is
 * resolved, that every listed name survives a read and write round trip, and that every advanced
 * option can be set by name.
 */
#include "app/cli/setup_values.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "settings/advanced_options.h"
#include "support/temp_dir.h"
#include "util/text.h"

namespace kestrava {
namespace {

using ::testing::HasSubstr;

// label names the test instance, name and value are what is applied, and a null read marks a case
// that must be refused.
struct ValueCase {
  const char* label;
  std::string name;
  std::string value;
  // Reads the setting the value should have changed; empty for a refusal.
  std::function<std::string(const Settings&)> read;
  std::string expected;  // the read value, or part of the refusal
};

std::string TextOf(const Settings& s, Field f) { return s.Text(f); }

class SetupValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(SetupValueTest, AppliesTidiedValuesAndRefusesBadOnesUnchanged) {
  const ValueCase& c = GetParam();
  Settings settings;
  // Two fields get known values first, so a refused case can prove that nothing changed.
  settings.SetText(Field::LocalFolder, "/vorher/");
  settings.SetText(Field::ServerName, "vorher");
  // An empty optional means the value was applied; a filled one holds the refusal text.
  const auto refused = ApplySetupValue(settings, c.name, c.value);
  if (c.read) {
    ASSERT_FALSE(refused.has_value()) << *refused;
    EXPECT_EQ(c.read(settings), c.expected);
  } else {
    ASSERT_TRUE(refused.has_value());
    EXPECT_THAT(*refused, HasSubstr(c.expected));
    EXPECT_EQ(settings.Text(Field::LocalFolder), "/vorher/");
    EXPECT_EQ(settings.Text(Field::ServerName), "vorher");
  }
}

// The readers turn a selection into its index. Labels match in any case: "10 sekunden" selects
// entry 1, and "3 Tage", the last entry, selects 18.
const auto kServer = [](const Settings& s) { return TextOf(s, Field::ServerName); };
const auto kInterval = [](const Settings& s) { return std::to_string(s.Selected(Choice::Interval)); };
const auto kCase = [](const Settings& s) { return std::to_string(s.Selected(Choice::Case)); };
// The flag reads as "1" or "0", so "ja" and "1" both give "1".
const auto kPassive = [](const Settings& s) { return std::string(s.Checked(Check::PassivFtp) ? "1" : "0"); };

// The last argument names each instance by its label, so a failure shows up as, for example,
// Cases/SetupValueTest.FlagOther.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetupValueTest,
    ::testing::Values(
        ValueCase{"ServerTidied", "Server", " ftp://ftp.example.org/ ", kServer, "ftp.example.org"},
        ValueCase{"NameInAnyCase", "sErVeR", "a.example.org", kServer, "a.example.org"},
        ValueCase{"RemoteDirTidied", "Verzeichnis", "\\web\\neu\\",
                  [](const Settings& s) { return TextOf(s, Field::RemoteDir); }, "/web/neu"},
        ValueCase{"TypesTidied", "Textdateitypen", "  .htm   .txt ",
                  [](const Settings& s) { return TextOf(s, Field::TextTypes); }, ".htm .txt"},
        ValueCase{"IntervalByLabel", "Intervall", "10 sekunden", kInterval, "1"},
        ValueCase{"LastInterval", "Intervall", "3 Tage", kInterval, "18"},
        ValueCase{"CaseUpper", "Gross", "gross", kCase, "1"}, ValueCase{"CaseLower", "Gross", "KLEIN", kCase, "2"},
        ValueCase{"FlagYes", "Passiv", "ja", kPassive, "1"}, ValueCase{"FlagOne", "Passiv", "1", kPassive, "1"},
        ValueCase{"FlagNo", "Passiv", "nein", kPassive, "0"},
        ValueCase{"FlagOther", "Passiv", "vielleicht", nullptr, "»Passiv«: »vielleicht« ist weder ja noch nein."},
        ValueCase{"EmptyServer", "Server", "ftp://", nullptr, "»Server«: Der Server fehlt."},
        ValueCase{"MissingFolder", "Lokal", "/gibt/es/nicht", nullptr, "»/gibt/es/nicht/« gibt es nicht"},
        ValueCase{"NulInFolder", "Lokal", std::string("/tmp\0/x", 7), nullptr, "Steuerzeichen"},
        ValueCase{"Unknown", "Kennwort2", "x", nullptr, "Unbekannte Einstellung »Kennwort2«"},
        ValueCase{"IntervalNotListed", "Intervall", "4 Minuten", nullptr, "steht nicht in der Liste (sofort, "},
        ValueCase{"CaseOther", "Gross", "mittel", nullptr, "erlaubt sind beibehalten, klein und gross"}),
    [](const auto& info) { return std::string(info.param.label); });

// A folder value must exist on this machine. It is stored absolute and with a trailing "/".
TEST(SetupValues, ALocalFolderBecomesAbsoluteWithItsSeparator) {
  test::TempDir tmp;
  tmp.MakeFolder("web");
  Settings settings;
  ASSERT_FALSE(ApplySetupValue(settings, "Lokal", tmp.Full("web")));
  EXPECT_EQ(settings.Text(Field::LocalFolder), tmp.Full("web") + "/");
  const auto cwd = std::filesystem::current_path();
  // "web" is resolved against the working folder at the moment it is applied. The folder is
  // restored before the asserts, so a failure cannot leave it changed.
  std::filesystem::current_path(tmp.Path());
  const auto refused = ApplySetupValue(settings, "Lokal", "web");
  std::filesystem::current_path(cwd);
  ASSERT_FALSE(refused);
  EXPECT_EQ(settings.Text(Field::LocalFolder), tmp.Full("web") + "/") << "a service starts elsewhere";
}

TEST(SetupValues, CurrentValuesReadAsTheyAreTyped) {
  Settings settings;
  settings.SetText(Field::ServerName, "ftp.example.org");
  settings.SetText(Field::UserName, "anna");
  // Interval index 4 reads back as "1 Minute", and Case index 2 reads as "klein", the same value
  // the CaseLower case writes.
  settings.Select(Choice::Interval, 4);
  settings.Select(Choice::Case, 2);
  settings.SetChecked(Check::ConfirmDelete, true);
  EXPECT_EQ(CurrentSetupValue(settings, "Benutzer"), "anna");
  EXPECT_EQ(CurrentSetupValue(settings, "Intervall"), "1 Minute");
  EXPECT_EQ(CurrentSetupValue(settings, "Gross"), "klein");
  EXPECT_EQ(CurrentSetupValue(settings, "Loeschenbestaetigen"), "ja");
  // A check that was never set reads as "nein".
  EXPECT_EQ(CurrentSetupValue(settings, "NurEineEbene"), "nein");
  // Every name the help lists can be read and written back unchanged.
  for (const SetupName& entry : SetupNames()) {
    if (entry.name == "Lokal") continue;  // must exist on this machine
    const std::string value = CurrentSetupValue(settings, entry.name);
    // Each current value is fed back in and must be accepted and read back unchanged.
    EXPECT_FALSE(ApplySetupValue(settings, entry.name, value).has_value()) << entry.name << "=" << value;
    EXPECT_EQ(CurrentSetupValue(settings, entry.name), value) << entry.name;
  }
}

TEST(SetupValues, EveryOptionOfTheAdvancedSectionIsANameToo) {
  const auto names = SetupNames();
  for (const AdvancedOption& option : AdvancedOptions()) {
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const SetupName& n) { return n.name == option.key; }))
        << option.key;
    Settings settings;
    // For a flag, the value written is the opposite of its default: a default of "1" gives "nein",
    // any other gives "ja". Other kinds take any text. Either way the write changes something.
    const std::string value =
        option.kind == AdvancedKind::Flag ? (std::string(option.defaultValue) == "1" ? "nein" : "ja") : "ein Wert";
    // The key is lowercased here to show that advanced names also match in any case.
    ASSERT_FALSE(ApplySetupValue(settings, ToLowerAscii(option.key), value).has_value()) << option.key;
    EXPECT_EQ(CurrentSetupValue(settings, option.key), value) << "set whatever its default";
    if (option.kind == AdvancedKind::Flag) {
      // A refused flag leaves the value that was set just before.
      EXPECT_THAT(ApplySetupValue(settings, option.key, "vielleicht").value_or(""), HasSubstr("weder ja noch nein"));
      EXPECT_EQ(CurrentSetupValue(settings, option.key), value);
    }
  }
}

}  // namespace
}  // namespace kestrava
