/*
 * These tests check the helpers behind the settings form. They cover the fixed interval and
 * letter-case lists, the Tidy functions applied to a field's text when the user leaves it,
 * SettingsComplete, and the per-index defaults. The tidy cases run as one parameterised test, each
 * pairing a function pointer with the typed input and its expected result. Expectations are exact
 * strings, including quirks such as a folder whose trailing blanks survive.
 */
#include "settings/form_rules.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace kestrava {
namespace {

using test::TempDir;

TEST(FillIntervalList, NineteenIntervalsFromSofortToThreeDays) {
  const auto& list = FillIntervalList();
  ASSERT_EQ(list.size(), 19u);
  EXPECT_EQ(list.front().label, "sofort");
  EXPECT_EQ(list.front().seconds, 3) << "\"sofort\" means 3 seconds, not 0";
  EXPECT_EQ(list[4].label, "1 Minute");
  EXPECT_EQ(list[4].seconds, 60);
  EXPECT_EQ(list[11].label, "1 Stunde");
  EXPECT_EQ(list[11].seconds, 3600);
  EXPECT_EQ(list[16].label, "1 Tag");
  EXPECT_EQ(list.back().label, "3 Tage");
  EXPECT_EQ(list.back().seconds, 259200);
  // The seconds must strictly increase along the list; the index is printed with any failure.
  for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1].seconds, list[i].seconds) << i;
  EXPECT_EQ(IntervalSecondsAt(8), 600);
  // An index outside 0 to 18, such as -1 or 19, falls back to the first entry's 3 seconds.
  EXPECT_EQ(IntervalSecondsAt(-1), 3);
  EXPECT_EQ(IntervalSecondsAt(19), 3);
}

TEST(FillCaseList, ThreeEntriesInOrder) {
  EXPECT_EQ(FillCaseList(), (std::vector<std::string>{"Nein: Beibehalten", "JA, ALLES GROSS", "ja, alles klein"}));
}

// tidy may be any of the string-to-string Tidy functions, which lets one table mix all four.
struct TidyCase {
  std::string (*tidy)(const std::string&);
  std::string typed;
  std::string tidied;
};

class TidyTest : public ::testing::TestWithParam<TidyCase> {};

TEST_P(TidyTest, TidiesWhenTheFieldIsLeft) { EXPECT_EQ(GetParam().tidy(GetParam().typed), GetParam().tidied); }

INSTANTIATE_TEST_SUITE_P(
    Cases, TidyTest,
    ::testing::Values(
        TidyCase{TidyServerName, "ftp://host.example/", "host.example"},
        TidyCase{TidyServerName, "FTP://host.example", "FTP:host.example"},
        TidyCase{TidyServerName, "host.example/pub", "host.examplepub"},
        TidyCase{TidyServerName, "  \\\\host\\x  ", "hostx"}, TidyCase{TidyServerName, "ftp:ftp:host", "host"},
        // an encrypted protocol's scheme stays, in lower case
        TidyCase{TidyServerName, " ftpes://host.example:2121/ ", "ftpes://host.example:2121"},
        TidyCase{TidyServerName, "SFTP://host.example/", "sftp://host.example"},
        TidyCase{TidyServerName, "ftps://ftp.host\\x", "ftps://ftp.hostx"},
        TidyCase{TidyRemoteDir, "\\web\\docs\\", "/web/docs"}, TidyCase{TidyRemoteDir, "/web//", "/web/"},
        TidyCase{TidyRemoteDir, "/", ""}, TidyCase{TidyRemoteDir, "  web/ ", "web"},
        TidyCase{TidyLocalFolder, "\\srv\\web\\site", "/srv/web/site/"}, TidyCase{TidyLocalFolder, "  /x", "/x/"},
        // the separator is appended before the blanks are trimmed
        TidyCase{TidyLocalFolder, "/x  ", "/x  /"}, TidyCase{TidyLocalFolder, "/x/", "/x/"},
        TidyCase{TidyLocalFolder, "", "/"}, TidyCase{TidyTextTypes, ".htm   .html  .php", ".htm .html .php"},
        TidyCase{TidyTextTypes, "  .a     .b  ", ".a .b"}, TidyCase{TidyTextTypes, ".a\t\t.b", ".a\t\t.b"}));

TEST(TidyLocalFolder, LeadingTildeIsTheHomeFolder) {
  // With HOME set, a leading "~" is replaced by that folder.
  test::ScopedEnv home("HOME", "/home/anna");
  EXPECT_EQ(TidyLocalFolder("~/web"), "/home/anna/web/");
  EXPECT_EQ(TidyLocalFolder("~"), "/home/anna/");
  EXPECT_EQ(TidyLocalFolder("  ~\\web\\neu"), "/home/anna/web/neu/");
  // Only a leading "~" alone or before a separator: anything else is a name.
  EXPECT_EQ(TidyLocalFolder("~anna/web"), "~anna/web/");
  EXPECT_EQ(TidyLocalFolder("/srv/~/web"), "/srv/~/web/");
  // With HOME at "/", no double slash appears: "~/web" becomes "/web/".
  test::ScopedEnv root("HOME", "/");
  EXPECT_EQ(TidyLocalFolder("~/web"), "/web/");
}

// A settings set is complete when the server name is not empty (blanks count as text) and the
// local folder names an existing folder, not a file.
TEST(SettingsComplete, NeedsServerAndAnExistingLocalFolder) {
  TempDir tmp;
  const std::string file = tmp.Write("datei.txt");
  Settings settings;
  settings.SetText(Field::ServerName, "ftp.example.org");
  settings.SetText(Field::LocalFolder, tmp.Folder());
  EXPECT_TRUE(SettingsComplete(settings));

  settings.SetText(Field::ServerName, "   ");
  EXPECT_TRUE(SettingsComplete(settings)) << "texts are tested as they stand";
  settings.SetText(Field::ServerName, "");
  EXPECT_FALSE(SettingsComplete(settings));

  settings.SetText(Field::ServerName, "ftp.example.org");
  settings.SetText(Field::LocalFolder, file);
  EXPECT_FALSE(SettingsComplete(settings)) << "a file is not a folder";
  settings.SetText(Field::LocalFolder, "");
  EXPECT_FALSE(SettingsComplete(settings));
  settings.SetText(Field::LocalFolder, tmp.Folder() + "fehlt/");
  EXPECT_FALSE(SettingsComplete(settings));
}

TEST(FieldDefault, OnlyIndexesZeroToSevenHaveDefaults) {
  test::ScopedEnv home("HOME", "/home/anna");
  // Only indexes 0 to 7 return texts. Index 4 is built from HOME, and index 6 keeps its
  // backslashes because defaults are not tidied. Indexes 8 and -1 give empty text.
  EXPECT_EQ(FieldDefault(0), "ftp.ihr-server.de");
  EXPECT_EQ(FieldDefault(1), "/verzeichnis/auf/dem/server");
  EXPECT_EQ(FieldDefault(3), "mUster7x");
  EXPECT_EQ(FieldDefault(4), "/home/anna/Meine Webs/");
  EXPECT_EQ(FieldDefault(6), "\\temp \\tmp \\backups");
  EXPECT_EQ(FieldDefault(8), "");
  EXPECT_EQ(FieldDefault(-1), "");
}

}  // namespace
}  // namespace kestrava
